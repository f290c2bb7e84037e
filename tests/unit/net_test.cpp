// "/proc/net/dev" lines, network rates, NET and NETPACKET rows, the error
// panel's countdown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "app/loop.h"
#include "capture/capture.h"
#include "helpers.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/keys.h"
#include "sections/net.h"
#include "sections/table.h"

using namespace vrix;
using vrix_test::fixture;
using vrix_test::rows_with;

namespace {

void net_only() { g.show_net = 1; }

const char* const headings =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

}  // namespace

TEST(NetParse, LinesIntoRecords) {
    struct Case {
        const char* line;
        int items;
        const char* name;
        uint64_t ibytes, ipackets, obytes, opackets, ocolls, ocarrier;
    } cases[] = {
        {"eth0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", 16, "eth0", 1, 2, 9, 10, 14, 15},
        // a short line fills what it has; the rest keeps the earlier values
        {"lo 100 7", 3, "lo", 100, 7, 99, 99, 99, 99},
        {"lo 100 x 5", 2, "lo", 100, 99, 99, 99, 99, 99},
        {"", -1, "old", 99, 99, 99, 99, 99, 99},
        // out of range and negative, as the counters' unsigned arithmetic has them
        {"b 99999999999999999999 -1", 3, "b", UINT64_MAX, UINT64_MAX, 99, 99, 99, 99},
    };
    for (const Case& c : cases) {
        net_stat r;
        strcpy(r.if_name, "old");
        r.if_ibytes = r.if_ipackets = r.if_obytes = r.if_opackets = r.if_ocolls = r.if_ocarrier = 99;
        EXPECT_EQ(net_parse_line(c.line, r), c.items) << c.line;
        EXPECT_STREQ(r.if_name, c.name) << c.line;
        EXPECT_EQ(r.if_ibytes, c.ibytes) << c.line;
        EXPECT_EQ(r.if_ipackets, c.ipackets) << c.line;
        EXPECT_EQ(r.if_obytes, c.obytes) << c.line;
        EXPECT_EQ(r.if_opackets, c.opackets) << c.line;
        EXPECT_EQ(r.if_ocolls, c.ocolls) << c.line;
        EXPECT_EQ(r.if_ocarrier, c.ocarrier) << c.line;
    }
}

TEST(NetParse, LongNameIsCutInsideTheRecord) {
    std::string line = std::string(200, 'n') + " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15";
    net_stat r[2];
    strcpy(r[1].if_name, "next");
    EXPECT_EQ(net_parse_line(line.c_str(), r[0]), 16);
    EXPECT_EQ(std::string(r[0].if_name), std::string(67, 'n'));
    EXPECT_EQ(r[0].if_ibytes, 1u);
    EXPECT_STREQ(r[1].if_name, "next");
}

TEST(NetParse, HeadingLinesAndTheMostInterfaces) {
    struct Case {
        std::string text;
        int want;
    } cases[] = {
        {"", 0},
        {"Inter-|   Receive\n", 0},
        {"Inter-|\n face\n  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", 1},
        // the last line needs no line break
        {std::string(headings) + "lo: 1 2\n  eth0: 5 6", 2},
        {headings, 0},
    };
    for (Case& c : cases) {
        net_reading now, before;
        device_columns cols;
        EXPECT_EQ(net_parse(c.text.data(), now, before, cols), c.want) << c.text;
    }
}

TEST(NetParse, ByNameNotByPosition) {
    device_columns cols;
    net_reading before, now;
    std::string t = std::string(headings) + "lo: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
                                            "eth0: 100 200 3 4 5 6 7 8 900 1000 11 12 13 14 15 16\n";
    ASSERT_EQ(net_parse(t.data(), before, net_reading{}, cols), 2);
    // a new interface between the two, eth0 cut short, lo twice
    t = std::string(headings) + "lo: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
                                "veth1: 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7\n"
                                "eth0: 101\n"
                                "lo: 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(net_parse(t.data(), now, before, cols), 3);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("returned = 2 line=eth0 101"),
              std::string::npos);
    EXPECT_EQ(now.ignored, 1);
    EXPECT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols.name(2), "veth1");  // the new one comes last
    ASSERT_EQ(now.at[1], 2);           // eth0 keeps its column in its new place
    EXPECT_EQ(now.col[2], 1);
    const net_stat& eth0 = now.rec[2];
    EXPECT_STREQ(eth0.if_name, "eth0");
    EXPECT_EQ(eth0.if_ibytes, 101u);
    // what the short line lacks is eth0's own earlier count, not veth1's or lo's
    EXPECT_EQ(eth0.if_ipackets, 200u);
    EXPECT_EQ(eth0.if_obytes, 900u);
    EXPECT_EQ(now.rec[now.at[0]].if_ibytes, 1u);  // the first lo line is lo's reading
}

TEST(NetParse, NoColumnPastTheMost) {
    device_columns cols;
    net_reading now;
    std::string t = headings;
    for (int i = 0; i < max_networks + 3; i++)
        t += "v" + std::to_string(i) + ": 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";
    EXPECT_EQ(net_parse(t.data(), now, net_reading{}, cols), max_networks);
    EXPECT_EQ(now.ignored, 3);
    // one leaves: the next one still finds no column, and no one moves
    t = headings;
    for (int i = 1; i < max_networks + 3; i++)
        t += "v" + std::to_string(i) + ": 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";
    net_reading later;
    EXPECT_EQ(net_parse(t.data(), later, now, cols), max_networks - 1);
    EXPECT_EQ(cols.size(), static_cast<size_t>(max_networks));
    EXPECT_EQ(later.at[0], -1);
    EXPECT_EQ(later.at[5], 4);
}

TEST(ProcNet, FixtureFiles) {
    vrix_test::start_capture(fixture("net-a"), net_only);
    EXPECT_EQ(g.networks, 3);
    const net_stat* r = net_records(q);  // the start-up reading
    EXPECT_STREQ(r[0].if_name, "lo");
    EXPECT_STREQ(r[1].if_name, "eth0");
    EXPECT_EQ(r[1].if_ibytes, 199498932u);
    EXPECT_EQ(r[1].if_ipackets, 7789u);
    EXPECT_EQ(r[1].if_ierrs, 1u);
    EXPECT_EQ(r[1].if_idrop, 2u);
    EXPECT_EQ(r[1].if_ififo, 3u);
    EXPECT_EQ(r[1].if_iframe, 4u);
    EXPECT_EQ(r[1].if_obytes, 381396u);
    EXPECT_EQ(r[1].if_opackets, 5018u);
    EXPECT_EQ(r[1].if_oerrs, 5u);
    EXPECT_EQ(r[1].if_odrop, 6u);
    EXPECT_EQ(r[1].if_ofifo, 7u);
    EXPECT_EQ(r[1].if_ocolls, 8u);
    EXPECT_EQ(r[1].if_ocarrier, 9u);
    EXPECT_STREQ(r[2].if_name, "a");

    // 35 interfaces: the first 32 in file order; the line cut short and the
    // overlong name still take their slots
    testing::internal::CaptureStderr();
    vrix_test::start_capture(fixture("net-many"), net_only);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g.networks, 32);
    r = net_records(q);
    EXPECT_STREQ(r[31].if_name, "veth31");
    EXPECT_STREQ(r[1].if_name, "veth1");
    EXPECT_EQ(r[1].if_ibytes, 1000u);
    EXPECT_EQ(r[1].if_ipackets, 1u);
    EXPECT_EQ(std::string(r[2].if_name), "veth2" + std::string(62, 'x'));
    EXPECT_EQ(r[2].if_obytes, 4000u);
    EXPECT_STREQ(r[3].if_name, "veth3");
    EXPECT_NE(err.find("sscanf wanted 16 returned = 3 line=veth1 1000 1\n"), std::string::npos)
        << err;
}

TEST(ProcNet, MissingFileThenRetried) {
    std::string root = vrix_test::temp_dir();
    mkdir((root + "/proc").c_str(), 0755);
    vrix_test::start_capture(root, net_only);
    errorstr[0] = '\0';
    proc_net();
    EXPECT_EQ(g.networks, 0);
    EXPECT_STREQ(errorstr, "failed to open - /proc/net/dev");
    vrix_test::CaptureBuffer out;
    vrix_test::capture_pass(root, 2.0);
    EXPECT_EQ(rows_with(out.text(), "NET,"), std::vector<std::string>{"NET,T0001,"});
    EXPECT_EQ(rows_with(out.text(), "NETPACKET,"), std::vector<std::string>{"NETPACKET,T0001,"});

    // the file turns up: the next pass opens it
    mkdir((root + "/proc/net").c_str(), 0755);
    vrix_test::write_file(root + "/proc/net/dev",
                          vrix_test::read_file(fixture("net-a") + "/proc/net/dev"));
    vrix_test::capture_pass(root, 2.0);
    EXPECT_EQ(g.networks, 3);
}

TEST(NetRates, CountersAndMeanSizes) {
    struct Case {
        uint64_t now, before;
        double elapsed;
        float want;
    } rates[] = {
        {3000, 1000, 2.0, 1000.0f},
        {1000, 3000, 2.0, 0.0f},  // went down: a wrap or a reset
        {0, UINT64_MAX, 2.0, 0.0f},
        {UINT64_MAX, 0, 2.0, 9.223372e18f},
        {5, 5, 2.0, 0.0f},
        {10, 0, 0.0, 0.0f},
    };
    for (const Case& c : rates)
        EXPECT_FLOAT_EQ(net_rate(c.now, c.before, c.elapsed), c.want) << c.now << " " << c.before;
    struct Size {
        float bytes, packets, want;
    } sizes[] = {{0, 0, 0}, {1500, 0, 0}, {0, 3, 0}, {3000, 2, 1500}};
    for (const Size& c : sizes)
        EXPECT_FLOAT_EQ(net_mean_size(c.bytes, c.packets), c.want) << c.bytes << "/" << c.packets;
}

TEST(NetRows, TwoReadings) {
    for (int rrd = 0; rrd < 2; rrd++) {
        vrix_test::start_capture(fixture("net-a"), net_only);
        g.show_rrd = rrd;
        vrix_test::CaptureBuffer out;
        net_section.header_rows();
        EXPECT_EQ(out.text(),
                  "NET,Network I/O testhost,lo-read-KB/s,eth0-read-KB/s,a -read-KB/s,"
                  "lo-write-KB/s,eth0-write-KB/s,a -write-KB/s,\n"
                  "NETPACKET,Network Packets testhost,lo-read/s,eth0-read/s,a -read/s,"
                  "lo-write/s,eth0-write/s,a -write/s,\n");
        out.clear();
        vrix_test::capture_pass(fixture("net-b"), 2.0);
        std::string t = tag();
        if (rrd) {
            EXPECT_EQ(out.text(), "rrdtool update net.rrd " + t +
                                      ":10.0:100.5:0.0:10.0:100.0:0.0\n"
                                      "rrdtool update netpacket.rrd " + t +
                                      ":10.0:50.0:0.0:10.0:100.0:0.0\n");
        } else {
            // "a" sent less than before: 0.0, not a negative rate
            EXPECT_EQ(rows_with(out.text(), "NET"),
                      (std::vector<std::string>{"NET,T0001,10.0,100.5,0.0,10.0,100.0,0.0,",
                                                "NETPACKET,T0001,10.0,50.0,0.0,10.0,100.0,0.0,"}));
        }
        const net_figures& f = net_derived();
        EXPECT_FLOAT_EQ(f.ifs[1].in_size, 2058.0f);
        EXPECT_FLOAT_EQ(f.ifs[1].out_size, 1024.0f);
        EXPECT_FLOAT_EQ(f.ifs[2].in_size, 0.0f);  // no traffic
        EXPECT_FLOAT_EQ(f.ifs[2].out_size, 0.0f);
    }
}

TEST(NetRows, PeaksRiseAndTheKeyZeroesThem) {
    vrix_test::start_capture(fixture("net-a"), net_only);
    vrix_test::capture_pass(fixture("net-b"), 2.0);
    vrix_test::capture_pass(fixture("net-a"), 2.0);
    const net_figures& f = net_derived();
    EXPECT_DOUBLE_EQ(f.ifs[0].read_peak, 10.0);  // held while the rate fell to 0.0
    EXPECT_FLOAT_EQ(f.ifs[0].read_kb, 0.0f);
    EXPECT_GT(f.ifs[2].write_peak, 1000.0);  // "a" sent again
    EXPECT_EQ(apply_keys("0", 1), 1);
    vrix_test::capture_pass(fixture("net-a"), 2.0);
    EXPECT_DOUBLE_EQ(f.ifs[0].read_peak, 0.0);
    EXPECT_DOUBLE_EQ(f.ifs[2].write_peak, 0.0);
}

TEST(NetErrors, PanelCountdown) {
    vrix_test::start_capture(fixture("net-a"), net_only);
    auto shown = [](const char* tree) {
        vrix_test::capture_pass(fixture(tree), 2.0);
        return neterr_derived().shown;
    };
    EXPECT_FALSE(shown("net-a"));
    // one more collision on eth0: this interval and the two after it
    EXPECT_TRUE(shown("net-b"));
    EXPECT_TRUE(shown("net-b"));
    EXPECT_TRUE(shown("net-b"));
    EXPECT_FALSE(shown("net-b"));
    // the network key: three intervals
    g.show_net = 0;
    EXPECT_EQ(apply_keys("n", 1), 1);
    EXPECT_TRUE(shown("net-b"));
    EXPECT_TRUE(shown("net-b"));
    EXPECT_TRUE(shown("net-b"));
    EXPECT_FALSE(shown("net-b"));
    // errors counted down (a wrap) count as a change too
    EXPECT_TRUE(shown("net-a"));
    EXPECT_EQ(neterr_derived().counts[1].if_ocolls, 8u);
}

TEST(NetErrors, NoPanelFromOldReadingsWhileTheNetworkIsOff) {
    vrix_test::start_capture(fixture("net-a"), net_only);
    vrix_test::capture_pass(fixture("net-a"), 2.0);
    vrix_test::capture_pass(fixture("net-b"), 2.0);
    EXPECT_EQ(apply_keys("n", 1), 1);  // off
    for (int i = 0; i < 5; i++) {
        vrix_test::capture_pass(fixture("net-b"), 2.0);
        EXPECT_FALSE(neterr_derived().shown) << i;
    }
}

namespace {

struct If {
    const char* name;
    uint64_t in_kb, out_kb;  // since boot; one packet per KB
    uint64_t errs = 0;       // receive errors
};

// "/proc/net/dev" holding these interfaces in this order.
void write_dev(const std::string& root, std::initializer_list<If> ifs) {
    std::string t = headings;
    for (const If& i : ifs) {
        auto n = [](uint64_t v) { return std::to_string(v); };
        t += std::string("  ") + i.name + ": " + n(i.in_kb * 1024) + " " + n(i.in_kb) + " " +
             n(i.errs) + " 0 0 0 0 0 " + n(i.out_kb * 1024) + " " + n(i.out_kb) + " 0 0 0 0 0 0\n";
    }
    vrix_test::write_file(root + "/proc/net/dev", t);
}

std::string dev_root() {
    std::string root = vrix_test::temp_dir();
    mkdir((root + "/proc").c_str(), 0755);
    mkdir((root + "/proc/net").c_str(), 0755);
    return root;
}

// The NET and NETPACKET lines; each data row must have the width of the
// header row of its tag in force.
std::vector<std::string> net_lines(const std::string& text) {
    std::vector<std::string> v;
    std::map<std::string, size_t> width;
    for (const std::string& l : vrix_test::lines_of(text)) {
        std::string tag = l.substr(0, l.find(','));
        if (tag != "NET" && tag != "NETPACKET") continue;
        size_t fields = static_cast<size_t>(std::count(l.begin(), l.end(), ',')) + 1;
        bool data = l.size() > tag.size() + 2 && l[tag.size() + 1] == 'T' &&
                    isdigit(static_cast<unsigned char>(l[tag.size() + 2]));
        if (!data)
            width[tag] = fields;
        else
            EXPECT_EQ(fields, width[tag]) << l;
        v.push_back(l);
    }
    return v;
}

}  // namespace

// Interfaces come and go between passes: each value stays under its own
// name, a newcomer has no value until its second reading, and every row
// is as wide as the header in force.
TEST(NetRows, InterfacesComeAndGo) {
    std::string root = dev_root();
    write_dev(root, {{"lo", 0, 0}, {"eth0", 1000, 500}});
    vrix_test::start_capture(root, net_only);
    vrix_test::CaptureBuffer out;
    write_section_headers();
    auto pass = [&](std::initializer_list<If> ifs) {
        write_dev(root, ifs);
        vrix_test::capture_pass(root, 1.0);
    };
    pass({{"lo", 1, 1}, {"eth0", 1002, 501}});
    // a container interface between the two, with its whole since-boot count
    pass({{"lo", 2, 2}, {"veth1", 4681102, 9}, {"eth0", 1004, 502}});
    const net_figures& f = net_derived();
    EXPECT_STREQ(f.ifs[1].name, "veth1");
    EXPECT_FALSE(f.ifs[1].rated);
    EXPECT_DOUBLE_EQ(f.ifs[1].read_peak, 0.0);  // a newcomer has no peak
    EXPECT_STREQ(f.ifs[2].name, "eth0");
    EXPECT_FLOAT_EQ(f.ifs[2].read_kb, 2.0f);
    EXPECT_DOUBLE_EQ(f.ifs[2].read_peak, 2.0);
    pass({{"lo", 3, 3}, {"veth1", 4681105, 13}, {"eth0", 1006, 503}});
    pass({{"lo", 4, 4}, {"veth1", 4681108, 17}});  // eth0 gone
    pass({{"eth0", 2000, 1000}, {"lo", 5, 5}, {"veth1", 4681111, 21}});  // back, first
    pass({{"eth0", 2002, 1001}, {"lo", 6, 6}, {"veth1", 4681114, 25}});
    EXPECT_EQ(net_lines(out.text()),
              (std::vector<std::string>{
                  "NET,Network I/O testhost,lo-read-KB/s,eth0-read-KB/s,lo-write-KB/s,"
                  "eth0-write-KB/s,",
                  "NETPACKET,Network Packets testhost,lo-read/s,eth0-read/s,lo-write/s,"
                  "eth0-write/s,",
                  "NET,T0001,1.0,2.0,1.0,1.0,",
                  "NETPACKET,T0001,1.0,2.0,1.0,1.0,",
                  "NET,Network I/O testhost,lo-read-KB/s,eth0-read-KB/s,lo-write-KB/s,"
                  "eth0-write-KB/s,veth1-read-KB/s,veth1-write-KB/s,",
                  "NET,T0002,1.0,2.0,1.0,1.0,,,",
                  "NETPACKET,Network Packets testhost,lo-read/s,eth0-read/s,lo-write/s,"
                  "eth0-write/s,veth1-read/s,veth1-write/s,",
                  "NETPACKET,T0002,1.0,2.0,1.0,1.0,,,",
                  "NET,T0003,1.0,2.0,1.0,1.0,3.0,4.0,",
                  "NETPACKET,T0003,1.0,2.0,1.0,1.0,3.0,4.0,",
                  "NET,T0004,1.0,,1.0,,3.0,4.0,",
                  "NETPACKET,T0004,1.0,,1.0,,3.0,4.0,",
                  "NET,T0005,1.0,,1.0,,3.0,4.0,",
                  "NETPACKET,T0005,1.0,,1.0,,3.0,4.0,",
                  "NET,T0006,1.0,2.0,1.0,1.0,3.0,4.0,",
                  "NETPACKET,T0006,1.0,2.0,1.0,1.0,3.0,4.0,",
              }));
    EXPECT_STREQ(f.ifs[0].name, "eth0");
    EXPECT_DOUBLE_EQ(f.ifs[0].read_peak, 2.0);  // its own, kept while it was gone
    EXPECT_DOUBLE_EQ(f.ifs[2].read_peak, 3.0);
}

TEST(NetRows, RrdLinesKeepTheFirstHeadersInterfaces) {
    std::string root = dev_root();
    write_dev(root, {{"lo", 0, 0}, {"eth0", 1000, 500}});
    vrix_test::start_capture(root, [] {
        g.show_net = 1;
        g.show_rrd = 1;
    });
    vrix_test::CaptureBuffer out;
    net_section.header_rows();
    out.clear();
    auto pass = [&](std::initializer_list<If> ifs) {
        out.clear();
        write_dev(root, ifs);
        vrix_test::capture_pass(root, 1.0);
        return out.text();
    };
    auto lines = [](const std::string& values) {
        std::string t = tag();
        return "rrdtool update net.rrd " + t + values + "\nrrdtool update netpacket.rrd " + t +
               values + "\n";
    };
    // veth1 came after the database was made; eth0 is gone, not zero
    std::string got = pass({{"veth1", 5, 5}, {"lo", 1, 1}, {"eth0", 1002, 501}});
    EXPECT_EQ(got, lines(":1.0:2.0:1.0:1.0"));
    got = pass({{"veth1", 6, 6}, {"lo", 2, 2}});
    EXPECT_EQ(got, lines(":1.0:U:1.0:U"));
}

TEST(NetErrors, EachInterfaceAgainstItsOwnCounts) {
    std::string root = dev_root();
    write_dev(root, {{"lo", 0, 0}, {"eth0", 1000, 500, 5}});
    vrix_test::start_capture(root, net_only);
    auto shown = [&](std::initializer_list<If> ifs) {
        write_dev(root, ifs);
        vrix_test::capture_pass(root, 1.0);
        return neterr_derived().shown;
    };
    // a newcomer with errors of its own, in eth0's place: nothing changed
    EXPECT_FALSE(shown({{"lo", 0, 0}, {"veth1", 0, 0, 7}, {"eth0", 1000, 500, 5}}));
    EXPECT_FALSE(shown({{"lo", 0, 0}, {"eth0", 1000, 500, 5}}));  // and gone again
    EXPECT_TRUE(shown({{"lo", 0, 0}, {"eth0", 1000, 500, 6}}));
}

TEST(NetRows, NoRatesFromAReadingOlderThanThePassBefore) {
    vrix_test::start_capture(fixture("net-a"), net_only);
    vrix_test::capture_pass(fixture("net-a"), 2.0);
    g.show_net = 0;  // the panel off: no readings
    vrix_test::capture_pass(fixture("net-b"), 2.0);
    vrix_test::capture_pass(fixture("net-b"), 2.0);
    g.show_net = 1;
    vrix_test::capture_pass(fixture("net-b"), 2.0);
    // q's reading is three passes old: its differences are not one interval's
    EXPECT_FALSE(net_derived().ifs[0].rated);
    EXPECT_DOUBLE_EQ(net_derived().ifs[0].read_peak, 0.0);
    vrix_test::capture_pass(fixture("net-b"), 2.0);
    EXPECT_TRUE(net_derived().ifs[0].rated);
    EXPECT_FLOAT_EQ(net_derived().ifs[0].read_kb, 0.0f);
}

TEST(ProcNet, InterfacesPastTheMostAreSaidOnce) {
    std::string root = dev_root();
    write_dev(root, {{"lo", 0, 0}});
    vrix_test::start_capture(root, net_only);
    vrix_test::write_file(root + "/proc/net/dev",
                          vrix_test::read_file(fixture("net-many") + "/proc/net/dev"));
    testing::internal::CaptureStderr();
    errorstr[0] = '\0';
    proc_net();
    EXPECT_STREQ(errorstr, "more than 32 network interfaces: the later ones are left out");
    // lo is gone but keeps its column: the first 31 of the file have the rest
    EXPECT_EQ(g.networks, 31);
    EXPECT_STREQ(net_records(p)[30].if_name, "veth30");
    errorstr[0] = '\0';
    proc_net();
    testing::internal::GetCapturedStderr();
    EXPECT_STREQ(errorstr, "");
    EXPECT_EQ(net_columns().name(0), "lo");
}
