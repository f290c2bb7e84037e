// Devices that come and go during a run, read by both tools: a device that
// appears gets a fresh header row (the old columns, then its own at the end)
// and an empty first reading; a device that is gone keeps its column with an
// empty field. Empty is no sample, never 0, and a fresh header neither
// restarts nor doubles a series.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/export/export.h"
#include "tools/report/data.h"
#include "tools/report/page.h"

namespace {

const std::string devices = std::string(VRIX_TOOL_FIXTURES) + "/devices.vrix";
const long long t1 = 1797847200;  // 10:00:00 21-DEC-2026 UTC; a snapshot a minute

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string r;
    for (const auto& l : lines) r += l + "\n";
    return r;
}

// OpenMetrics samples by series: "metric{labels}" -> "value@minute ..."
std::map<std::string, std::string> samples(const std::string& om) {
    std::map<std::string, std::string> by;
    std::istringstream in(om);
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '#') continue;
        size_t b = l.rfind(' '), a = l.rfind(' ', b - 1);
        std::string& s = by[l.substr(0, a)];
        s += (s.empty() ? "" : " ") + l.substr(a + 1, b - a - 1) + "@" +
             std::to_string((std::stoll(l.substr(b + 1)) - t1) / 60 + 1);
    }
    return by;
}

std::string export_text(const std::string& path, vrix::exporter::format f) {
    setenv("TZ", "UTC", 1);
    tzset();
    vrix::exporter::options o;
    o.fmt = f;
    std::string out, why;
    EXPECT_EQ(vrix::exporter::export_files({path}, o, out, why), 0) << why;
    EXPECT_EQ(why, "");
    return out;
}

}  // namespace

TEST(Devices, ExporterSamplesOnlyWhatWasMeasured) {
    std::string om = export_text(devices, vrix::exporter::format::openmetrics);
    auto s = samples(om);
    struct Want {
        const char* series;
        const char* samples;  // value@snapshot
    } wants[] = {
        {"vrix_network_read_kilobytes_per_second{host=\"green\",interface=\"eth0\"}", "10@1 11@2 12@3 13@4"},
        {"vrix_network_read_kilobytes_per_second{host=\"green\",interface=\"eth1\"}", "20@1 21@2"},
        {"vrix_network_read_kilobytes_per_second{host=\"green\",interface=\"eth2\"}", "30@3 0@4"},
        {"vrix_network_write_packets_per_second{host=\"green\",interface=\"eth2\"}", "150@3 160@4"},
        {"vrix_disk_busy_percent{disk=\"sda\",host=\"green\"}", "10@1 20@2 30@3"},
        {"vrix_disk_busy_percent{disk=\"sdb\",host=\"green\"}", "60@4"},
        {"vrix_filesystem_used_percent{host=\"green\",mount=\"/mnt\"}", "70@1"},
    };
    for (const auto& w : wants) EXPECT_EQ(s[w.series], w.samples) << w.series;
    // One family per metric, one series per device.
    EXPECT_EQ(s.size(), 4u * 3 + 2 + 2);
    size_t type = om.find("# TYPE vrix_network_read_kilobytes_per_second gauge");
    EXPECT_EQ(om.find("# TYPE vrix_network_read_kilobytes_per_second gauge", type + 1), std::string::npos);

    // The same in line protocol: eth1 is not in the third snapshot at all.
    std::string influx = export_text(devices, vrix::exporter::format::influx);
    EXPECT_EQ(influx.find("interface=eth1 ", influx.find(std::to_string(t1 + 120))), std::string::npos);
    EXPECT_NE(influx.find("vrix_network,host=green,interface=eth2 read_kilobytes_per_second=30,"
                          "write_kilobytes_per_second=15,read_packets_per_second=300,"
                          "write_packets_per_second=150 " + std::to_string(t1 + 120) + "\n"),
              std::string::npos);
}

// Old columns first and new ones at the end: the widest header, which a
// sorted file has last, reads every row, so sorting changes nothing.
TEST(Devices, SortedFileGivesTheSameSeriesAndPage) {
    char dir[] = "/tmp/vrix-devices-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string sorted = std::string(dir) + "/sorted.vrix";
    std::ofstream(sorted) << sorted_lines(slurp(devices));
    EXPECT_EQ(export_text(sorted, vrix::exporter::format::openmetrics),
              export_text(devices, vrix::exporter::format::openmetrics));

    using namespace vrix::report;
    capture_data a, b;
    std::string why;
    ASSERT_EQ(load_capture(devices, a, why), 0) << why;
    ASSERT_EQ(load_capture(sorted, b, why), 0) << why;
    EXPECT_EQ(build_page(a, {}), build_page(b, {}));
    (void)!system(("rm -rf " + std::string(dir)).c_str());
}

TEST(Devices, ReportDrawsNoPointForAnEmptyField) {
    using namespace vrix::report;
    capture_data d;
    std::string why;
    ASSERT_EQ(load_capture(devices, d, why), 0) << why;
    struct Want {
        const char* tag;
        const char* column;
        std::vector<float> values;  // NAN: no point
    } wants[] = {
        {"NET", "eth1-read-KB/s", {20, 21, NAN, NAN}},
        {"NET", "eth2-read-KB/s", {NAN, NAN, 30, 0}},
        {"NET", "eth0-write-KB/s", {5, 5.5f, 6, 6.5f}},
        {"DISKBUSY", "sda", {10, 20, 30, NAN}},
        {"DISKBUSY", "sdb", {NAN, NAN, NAN, 60}},
        {"JFSFILE", "/mnt", {70, NAN, NAN, NAN}},
    };
    for (const auto& w : wants) {
        series s = column(d, w.tag, w.column, w.tag == std::string("DISKBUSY"));
        ASSERT_EQ(s.v.size(), 4u);
        for (size_t i = 0; i < 4; i++) {
            if (std::isnan(w.values[i])) EXPECT_TRUE(std::isnan(s.v[i])) << w.column << " " << i;
            else EXPECT_FLOAT_EQ(s.v[i], w.values[i]) << w.column << " " << i;
        }
    }
    // Each column once, in the order the devices came.
    EXPECT_EQ(column_names(d, "NET"),
              (std::vector<std::string>{"eth0-read-KB/s", "eth1-read-KB/s", "eth0-write-KB/s",
                                        "eth1-write-KB/s", "eth2-read-KB/s", "eth2-write-KB/s"}));
    std::string page = build_page(d, {});
    size_t eth2 = page.find("id=\"net_eth2\"");
    ASSERT_NE(eth2, std::string::npos);
    EXPECT_EQ(page.find("id=\"net_eth2\"", eth2 + 1), std::string::npos);
}
