// The chart report: what it keeps of a capture, the SVG it draws, and the
// command as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "capture/utf8.h"
#include "tool_test.h"
#include "tools/report/chart.h"
#include "tools/report/data.h"
#include "tools/report/page.h"

using namespace vrix::report;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string full_text() { return slurp(std::string(VRIX_CAPTURES) + "/full.vrix"); }

capture_data load(const std::string& text) {
    capture_data d;
    std::string why;
    EXPECT_EQ(load_capture_text(text, d, why), 0) << why;
    return d;
}

std::string without_line(std::string text, const std::string& line) {
    size_t at = text.find(line + "\n");
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) text.erase(at, line.size() + 1);
    return text;
}

// The <figure> of one chart.
std::string figure(const std::string& page, const std::string& id) {
    size_t a = page.find("<figure class=\"chart\" id=\"" + id + "\"");
    if (a == std::string::npos) return "";
    return page.substr(a, page.find("</figure>", a) - a);
}

struct drawn {
    std::vector<std::pair<double, double>> points;  // x, value
};
// A series' path read back into values through the chart's scale.
drawn series_of(const std::string& fig, const std::string& name) {
    drawn out;
    std::smatch m;
    std::regex scale("data-top=\"(\\d+)\" data-height=\"(\\d+)\" data-ymin=\"([-0-9.e+]+)\" data-ymax=\"([-0-9.e+]+)\"");
    if (!std::regex_search(fig, m, scale)) return out;
    double top = std::stod(m[1]), h = std::stod(m[2]), ymin = std::stod(m[3]), ymax = std::stod(m[4]);
    size_t a = fig.find("<path data-series=\"" + name + "\"");
    if (a == std::string::npos) return out;
    size_t d = fig.find(" d=\"", a) + 4;
    std::string path = fig.substr(d, fig.find('"', d) - d);
    bool area = fig.substr(a, d - a).find("fill=\"none\"") == std::string::npos;
    if (area) path = path.substr(0, path.find('L', path.find('L') + 1));  // the top edge
    std::replace_if(path.begin(), path.end(), [](char c) { return c == 'M' || c == 'L'; }, ' ');
    std::istringstream in(path);
    double x, y;
    while (in >> x >> y) out.points.emplace_back(x, ymin + (top + h - y) / h * (ymax - ymin));
    return out;
}

using tool_test::count_of;

}  // namespace

TEST(ReportData, ColumnsFollowHeadersSplitsAndKeys) {
    capture_data d = load(full_text());
    ASSERT_EQ(d.snapshots, (std::vector<int>{1, 2, 3, 4}));

    // eth1 appeared with the second NET header: nothing before it.
    series eth1 = column(d, "NET", "eth1-read-KB/s");
    EXPECT_TRUE(std::isnan(eth1.v[0]) && std::isnan(eth1.v[1]));
    EXPECT_FLOAT_EQ(eth1.v[2], 30.0f);
    EXPECT_FLOAT_EQ(column(d, "NET", "eth0-write-KB/s").v[2], 100.0f);

    // Disks split over DISKBUSY and DISKBUSY1 are one list.
    EXPECT_EQ(column_names(d, "DISKBUSY", true), (std::vector<std::string>{"sda", "sdb", "sdc"}));
    EXPECT_FLOAT_EQ(column(d, "DISKBUSY", "sdc", true).v[2], 70.0f);
    EXPECT_TRUE(column_names(d, "DISKBUSYS", true).empty());

    // TOP rows by process, UARG command lines with their commas.
    ASSERT_EQ(d.top.size(), 3u);
    EXPECT_EQ(d.top[0].comm, "dbserver");
    EXPECT_DOUBLE_EQ(d.top[0].sum, 160.5);
    EXPECT_FLOAT_EQ(d.top[0].peak, 95.5f);
    EXPECT_EQ(d.top[0].args, "/usr/bin/dbserver -c /etc/db.conf,_v");

    EXPECT_EQ(d.tags.count("WHATNOT"), 0u);  // not kept
    EXPECT_FALSE(d.truncated);
}

TEST(ReportData, NumbersFromUntrustedFields) {
    struct Case {
        const char* field;
        float want;  // NAN: missing
    } cases[] = {{"12.5", 12.5f}, {" 0.500000", 0.5f}, {"-1.0", -1.0f}, {"", NAN},
                 {"nan", NAN},    {"-inf", NAN},       {"1e999", NAN},   {"1e300", 3.4028235e38f},
                 {"12x", NAN},    {"0x10", NAN}};
    for (const auto& c : cases) {
        float v = number(c.field);
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(v)) << c.field;
        } else {
            EXPECT_FLOAT_EQ(v, c.want) << c.field;
        }
    }
}

// A missing ZZZZ row, snapshot numbers past T9999 and a cut last row.
TEST(ReportData, SnapshotsTheFileCannotOrderByText) {
    std::string text =
        "AAA,host,h\nCPU_ALL,CPU Total h,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
        "ZZZZ,T9999,23:59:00,21-DEC-2026\nCPU_ALL,T9999,10.0,0,0,90,,1\n"
        "ZZZZ,T10000,23:59:10,21-DEC-2026\nCPU_ALL,T10000,20.0,0,0,80,,1\n"
        "CPU_ALL,T10001,30.0,0,0,70,,1\n"  // its ZZZZ row is missing
        "MEM,Memory MB h,memtotal\nMEM,T10001,16";
    capture_data d = load(text);
    EXPECT_EQ(d.snapshots, (std::vector<int>{9999, 10000, 10001}));
    EXPECT_EQ(column(d, "CPU_ALL", "User%").v, (std::vector<float>{10, 20, 30}));
    EXPECT_TRUE(d.truncated);
    EXPECT_TRUE(column(d, "MEM", "memtotal").v[2] != 16.0f);
    EXPECT_EQ(time_label(d, 2), "T10001");
    EXPECT_EQ(time_label(d, 1), "23:59:10 21-DEC-2026 (T10000)");
}

// Up to one point per pixel column every value is a point; past it each
// column keeps its lowest and highest, so no peak is lost.
TEST(ReportChart, DownsamplingKeepsPeaks) {
    struct Case {
        size_t n;
        size_t max_points;
    } cases[] = {{1, 1}, {288, 288}, {900, 900}, {901, 1800}, {100000, 1800}};
    for (const auto& c : cases) {
        std::vector<float> v(c.n);
        for (size_t i = 0; i < c.n; i++) v[i] = 50 + 10 * std::sin(i * 0.01f);
        size_t spike = c.n * 2 / 3, dip = c.n / 3;
        v[spike] = 100;
        if (c.n > 1) v[dip] = 0;
        auto segs = line_points(v, 0, 100, 0, 100);
        ASSERT_EQ(segs.size(), 1u) << c.n;
        const auto& pts = segs[0];
        EXPECT_LE(pts.size(), c.max_points) << c.n;
        if (c.n <= static_cast<size_t>(plot_width)) {
            EXPECT_EQ(pts.size(), c.n);
        }
        float top = 1e9, bottom = -1e9;
        for (const point& p : pts) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
        EXPECT_FLOAT_EQ(top, 0.0f) << c.n;  // y of 100
        if (c.n > 1) {
            EXPECT_FLOAT_EQ(bottom, 100.0f) << c.n;  // y of 0
        }
    }
    // A missing value breaks the line.
    auto segs = line_points({1, 2, NAN, 4, 5}, 0, 10, 0, 100);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].size(), 2u);
}

TEST(ReportPage, ChartsSeriesAndValues) {
    std::string page = build_page(load(full_text()), page_options{"", "full.vrix"});

    // Stacked: each layer's top is its own value on the ones below.
    std::string cpu = figure(page, "cpu_all");
    ASSERT_FALSE(cpu.empty());
    EXPECT_NE(cpu.find("CPUs: 2"), std::string::npos);
    struct Want {
        const char* fig;
        const char* series;
        std::vector<double> values;
    } wants[] = {
        {"cpu_all", "User%", {20, 60, 20, 5}},
        {"cpu_all", "Sys%", {27.5, 75, 25, 10}},
        {"mem", "used", {3000, 4000, 3500, 3000}},
        {"lpar", "Entitlement", {1, 1, 1, 1}},
        {"net_eth1", "read", {30, 10}},
        {"disk_rw", "read", {500, 1400, 700, 150}},
        {"disk_busiest", "sdc", {50, 100, 70, 10}},  // 101.00, out of range, at the top
        {"dg_busy", "logs", {50, 100, 70, 10}},
        {"jfsfile", "/home", {75, 80, 85, 90}},
        {"top_cpu", "77 stress-ng", {0, 40, 99, 0}},
        {"nfs", "client v3", {15, 30, 6, 1}},
        {"proc_runq", "Runnable", {2, 6, 1, 1}},
    };
    for (const auto& w : wants) {
        drawn s = series_of(figure(page, w.fig), w.series);
        ASSERT_EQ(s.points.size(), w.values.size()) << w.fig << " " << w.series;
        for (size_t i = 0; i < w.values.size(); i++)
            EXPECT_NEAR(s.points[i].second, w.values[i], std::max(0.01, w.values[i] * 0.005))
                << w.fig << " " << w.series << " " << i;
    }
    // Busiest first; the idle disk is the last of the ten.
    std::string busiest = figure(page, "disk_busiest");
    EXPECT_LT(busiest.find("data-series=\"sdc\""), busiest.find("data-series=\"sda\""));

    // Heat maps: a row per disk and per CPU; 101.00 in the top colour.
    std::string heat = figure(page, "disk_busy");
    EXPECT_NE(heat.find("data-rows=\"3\" data-columns=\"4\""), std::string::npos);
    size_t sdc = heat.find("data-row=\"sdc\"");
    ASSERT_NE(sdc, std::string::npos);
    EXPECT_NE(heat.find("class=\"h10\" d=\"M1 2.5h1\"", sdc), std::string::npos);
    EXPECT_EQ(count_of(figure(page, "cpu_each"), "<g data-row="), 2u);

    // Hover values: one column per snapshot, with its time and values.
    EXPECT_EQ(count_of(cpu, "<rect"), 4u);
    EXPECT_NE(cpu.find("10:01:00 21-DEC-2026 (T0002)\nUser% 60.0\nSys% 15.0"), std::string::npos);

    // The top table, busiest first, with its command line.
    std::string table = figure(page, "top_table");
    EXPECT_LT(table.find("dbserver"), table.find("stress-ng"));
    EXPECT_NE(table.find("<td>1234</td><td class=\"l\">dbserver</td><td>96</td>"), std::string::npos);
    EXPECT_NE(table.find("/usr/bin/dbserver -c /etc/db.conf,_v"), std::string::npos);
}

TEST(ReportPage, SelfContainedAndEscaped) {
    std::string text = full_text();
    text.replace(text.find("AAA,runname,nightly"), 19, "AAA,runname,<b>&\"night\"</b>");
    std::string page = build_page(load(text), page_options{"a <title>", "x.vrix"});
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("10:00:00 up 3 days &lt;script&gt;"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;&amp;&quot;night&quot;&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find("<h1>a &lt;title&gt;</h1>"), std::string::npos);
    // Nothing fetched: no links, sources or imports; the only URL is SVG's name.
    std::string rest = std::regex_replace(page, std::regex("xmlns=\"http://www.w3.org/2000/svg\""), "");
    for (const char* ref : {"src=", "href=", "url(", "@import", "http:", "https:", "<link"})
        EXPECT_EQ(rest.find(ref), std::string::npos) << ref;
}

// Sorted as the header rows ask, the file gives the same page.
TEST(ReportPage, SortedFileGivesTheSamePage) {
    // (A header that changes mid-run cannot survive sorting: left out here.)
    std::string text = without_line(full_text(),
        "NET,Network I/O nightly,lo-read-KB/s,eth0-read-KB/s,eth1-read-KB/s,lo-write-KB/s,eth0-write-KB/s,eth1-write-KB/s,");
    for (const char* row : {"NET,T0003,1.0,200.0,30.0,1.0,100.0,15.0,", "NET,T0004,1.0,100.0,10.0,1.0,50.0,5.0,"})
        text = without_line(text, row);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const auto& l : lines) sorted += l + "\n";
    page_options o{"", "f"};
    std::string a = build_page(load(text), o), b = build_page(load(sorted), o);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b);
}

// A cut last snapshot is drawn up to its last complete row.
TEST(ReportPage, CutLastSnapshot) {
    std::string text = full_text();
    text.resize(text.find("DISKBUSY,T0004,5.0,0.0") + 18);
    std::string page = build_page(load(text), page_options{});
    EXPECT_NE(page.find("ends in a cut row"), std::string::npos);
    EXPECT_EQ(series_of(figure(page, "cpu_all"), "User%").points.size(), 4u);
    EXPECT_EQ(series_of(figure(page, "disk_busiest"), "sda").points.size(), 3u);
}

namespace {
struct ran {
    int status = -1;
    std::string out, err;
};
ran run_report(const std::vector<std::string>& args) {
    tool_test::temp_dir dir;
    ran r;
    if (dir.path.empty()) return r;
    std::string out = dir.path + "/out", err = dir.path + "/err";
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(VRIX_REPORT_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VRIX_REPORT_BINARY, argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}
}  // namespace

TEST(ReportCommand, UsageErrorsAndOutput) {
    std::string capture = std::string(VRIX_CAPTURES) + "/full.vrix";
    tool_test::temp_dir tmp;
    ASSERT_FALSE(tmp.path.empty());
    const std::string& dir = tmp.path;
    std::string page = dir + "/report.html";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* in_out;  // text expected on standard output
        const char* in_err;  // and on standard error
    } cases[] = {
        {{"-h"}, 0, "Usage: vrix-report [-o OUT] [-t TITLE] FILE", ""},
        {{}, 2, "", "no capture file given"},
        {{"-x", capture}, 2, "", "Usage:"},
        {{"/etc/hostname"}, 1, "", "not a capture file"},
        {{"/nonexistent.vrix"}, 1, "", "cannot open /nonexistent.vrix"},
        {{"--help"}, 0, "Usage: vrix-report [-o OUT] [-t TITLE] FILE", ""},
        // The name the user gave, not the temporary file beside it.
        {{capture, "-o", "/nonexistent/dir/r.html"}, 1, "", "cannot write /nonexistent/dir/r.html: No such file"},
        {{"-t", "Night run", capture}, 0, "<h1>Night run</h1>", ""},
        {{capture, "-o", capture}, 2, "", "is the capture file itself"},
        {{capture, "-o", page}, 0, "", ""},
    };
    for (const auto& c : cases) {
        ran r = run_report(c.args);
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what << r.err;
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << what;
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << what << r.err;
    }
    std::string html = slurp(page);
    EXPECT_EQ(html.compare(0, 15, "<!DOCTYPE html>"), 0);
    EXPECT_NE(html.find("</html>"), std::string::npos);
    // A pipe (as /dev/null or /dev/stdout would be) is written to, never
    // replaced by a file renamed over it.
    std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got = dir + "/got";
    pid_t reader = fork();
    if (reader == 0) {
        execl("/bin/sh", "sh", "-c", ("cat '" + fifo + "' > '" + got + "'").c_str(), nullptr);
        _exit(127);
    }
    ran r = run_report({capture, "-o", fifo});
    int st = 0;
    waitpid(reader, &st, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat sb {};
    ASSERT_EQ(stat(fifo.c_str(), &sb), 0);
    EXPECT_TRUE(S_ISFIFO(sb.st_mode));
    EXPECT_NE(slurp(got).find("</html>"), std::string::npos);
}

TEST(ReportPage, ShortRunAxisShowsSeconds) {
    // Snapshots a minute apart, over three minutes: without the seconds a
    // run of seconds would read the same at every tick.
    std::string page = build_page(load(full_text()), page_options{});
    std::string fig = figure(page, "cpu_all");
    EXPECT_NE(fig.find(">10:03:00<"), std::string::npos) << fig.substr(0, 2000);
}

// Axis steps of 1, 2 or 5 times a power of ten, each tick with the digits
// the step needs, whatever the range.
TEST(ReportChart, NiceAxisTicks) {
    struct Case {
        double lo, hi;
        const char* ticks;
    } cases[] = {
        {0, 0.4, "0.0 0.1 0.2 0.3 0.4"},
        {0, 0.12, "0.00 0.05 0.10 0.15"},
        {0, 0.07, "0.00 0.02 0.04 0.06 0.08"},
        {0, 1.25, "0.0 0.5 1.0 1.5"},
        {0, 7, "0 2 4 6 8"},
        {0, 100, "0 20 40 60 80 100"},
        {0, 101, "0 50 100 150"},
        {0, 25000, "0 5000 10000 15000 20000 25000"},
        {0, 187500, "0 50000 100000 150000 200000"},
        {-3, 10, "-5 0 5 10"},
        {-0.3, 0, "-0.3 -0.2 -0.1 0.0"},
        {0, 0, "0.0 0.2 0.4 0.6 0.8 1.0"},
        {5, 5, "0 1 2 3 4 5"},
        {0, 0.0004, "0 0.0001 0.0002 0.0003 0.0004"},
        {0, 3.4028235e38, "0 1e+38 2e+38 3e+38 4e+38"},
        {-3.4028235e38, 3.4028235e38, "-4e+38 -2e+38 0 2e+38 4e+38"},
        {0, INFINITY, "0.0 0.2 0.4 0.6 0.8 1.0"},
        {-1e308, 1e308, "-4e+38 -2e+38 0 2e+38 4e+38"},
        {0, 1e-40, "0.0 0.2 0.4 0.6 0.8 1.0"},
    };
    for (const auto& c : cases) {
        std::string got;
        for (const std::string& t : nice_scale(c.lo, c.hi).labels()) got += (got.empty() ? "" : " ") + t;
        EXPECT_EQ(got, c.ticks) << c.lo << " .. " << c.hi;
    }
}

// A pid used again: each TOP row goes with the latest UARG row of its pid at
// or before its snapshot, and the two programs are two processes.
TEST(ReportData, ReusedPidTakesTheCommandLineOfItsTime) {
    std::string text =
        "AAA,host,h\nAAA,interval,60\n"
        "TOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,MinorFault,MajorFault,Command,Threads,IOwaitTime\n"
        "UARG,+Time,PID,ProgName,FullCommand\n"
        "ZZZZ,T0001,10:00:00,21-DEC-2026\n"
        "TOP,0000500,T0001,50.0,50.0,0.0,1,1,1,1,1,0,0,backup,1,0\n"
        "UARG,T0001,0000500,backup,/usr/bin/backup --full\n"
        "ZZZZ,T0002,10:01:00,21-DEC-2026\n"
        "TOP,0000500,T0002,40.0,40.0,0.0,1,1,1,1,1,0,0,backup,1,0\n"
        "ZZZZ,T0003,10:02:00,21-DEC-2026\n"
        "TOP,0000500,T0003,10.0,10.0,0.0,1,1,1,1,1,0,0,backup,1,0\n"
        "UARG,T0003,0000500,backup,/usr/bin/backup --verify\n"
        "TOP,0000600,T0003,5.0,5.0,0.0,1,1,1,1,1,0,0,sh,1,0\n";
    for (bool sorted : {false, true}) {
        std::string t = text;
        if (sorted) {
            // Sorted, the UARG rows come after every TOP row.
            std::vector<std::string> lines;
            std::istringstream in(text);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            std::sort(lines.begin(), lines.end());
            t.clear();
            for (const auto& l : lines) t += l + "\n";
        }
        capture_data d = load(t);
        ASSERT_EQ(d.top.size(), 3u) << sorted;
        EXPECT_EQ(d.top[0].args, "/usr/bin/backup --full");
        EXPECT_EQ(d.top[0].cpu, (std::vector<std::pair<int, float>>{{1, 50.0f}, {2, 40.0f}}));
        EXPECT_EQ(d.top[1].args, "/usr/bin/backup --verify");
        EXPECT_EQ(d.top[1].cpu, (std::vector<std::pair<int, float>>{{3, 10.0f}}));
        EXPECT_EQ(d.top[2].args, "");  // no UARG row of its own
        std::string table = figure(build_page(d, {}), "top_table");
        EXPECT_NE(table.find("<td>500</td><td class=\"l\">backup</td><td>54</td><td>30.0</td><td>50.0</td>"
                             "<td>2</td><td class=\"l\">/usr/bin/backup --full</td>"),
                  std::string::npos) << table;
        EXPECT_NE(table.find("<td>1</td><td class=\"l\">/usr/bin/backup --verify</td>"), std::string::npos);
    }
}

// Whatever the capture holds, the page is valid UTF-8 and draws only finite
// coordinates.
TEST(ReportPage, BadBytesAndHugeValues) {
    std::string text = full_text();
    text.replace(text.find("AAA,runname,nightly"), 19, "AAA,runname,n\xed\xa0\x80ight\xff");
    text.replace(text.find(",stress-ng,1,0\n"), 15, ",stress\xe0\x80\xafng,1,0\n");
    text.replace(text.find("CPU_ALL,T0002,60.0,15.0"), 23, "CPU_ALL,T0002,3.4e38,3.4e38");
    text.replace(text.find("DISKREAD,T0002,600.0,0.0"), 24, "DISKREAD,T0002,3.4e38,3.4e38");
    text.replace(text.find("MEM,T0002,16000.0"), 17, "MEM,T0002,3.4e38");
    std::string page = build_page(load(text), {});
    EXPECT_EQ(vrix::valid_utf8(page), page);
    EXPECT_NE(page.find("n\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "ight\xef\xbf\xbd"), std::string::npos);
    for (const char* bad : {"nan", "inf", "NaN"}) EXPECT_EQ(page.find(bad), std::string::npos) << bad;
    // The stacked CPU layers stay at the top, not past it.
    drawn sys = series_of(figure(page, "cpu_all"), "Sys%");
    ASSERT_EQ(sys.points.size(), 4u);
    EXPECT_NEAR(sys.points[1].second, 100, 0.01);
}

TEST(ReportPage, ChartsFillThePageAndSayWhatTheyHold) {
    std::string page = build_page(load(full_text()), {});
    // A grid of its own, scaled to the page's width.
    EXPECT_NE(page.find("svg.plot{display:block;width:100%;height:auto}"), std::string::npos);
    EXPECT_EQ(count_of(page, "<svg xmlns"), count_of(page, "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" viewBox=\"0 0 "));
    EXPECT_EQ(page.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width="), std::string::npos);
    // The grey of a heat map is in its legend; an idle disk is not grey.
    std::string heat = figure(page, "disk_busy");
    EXPECT_NE(heat.find("<i class=\"h0\"></i>no data"), std::string::npos);
    EXPECT_NE(heat.find("data-row=\"sdb\"><title>sdb: min 0.0, avg 0.0, max 0.0</title><path class=\"h1\" d=\"M0 1.5h4\""),
              std::string::npos);
    // pgpgin and pgpgout count KB, pswpin and pswpout pages.
    EXPECT_NE(figure(page, "vm_paging").find("Paging <span class=\"units\">(KB per interval)"), std::string::npos);
    EXPECT_NE(figure(page, "vm_swapping").find("Swapping <span class=\"units\">(pages per interval)"), std::string::npos);
    EXPECT_EQ(series_of(figure(page, "vm_paging"), "pswpin").points.size(), 0u);

    // Without UARG rows (a capture without -T) no command-line column.
    std::string text = full_text();
    for (const char* u : {"UARG,+Time,PID,ProgName,FullCommand", "UARG,T0001,0001234,dbserver,/usr/bin/dbserver -c /etc/db.conf,_v",
                          "UARG,T0001,0000042,cron,/usr/sbin/cron -f", "UARG,T0002,0000077,stress-ng,stress-ng --cpu 1"})
        text = without_line(text, u);
    EXPECT_EQ(figure(build_page(load(text), {}), "top_table").find("Command line"), std::string::npos);
    EXPECT_NE(figure(page, "top_table").find("Command line"), std::string::npos);
}

// Control groups are charted by name, the busiest first; a cgroup that came
// later (a fresh header) is a series of its own.
TEST(ReportPage, ControlGroupsChartedByName) {
    std::string text =
        "AAA,host,blue\n"
        "CGCPU,Cgroup CPU % blue,system.slice/db.service,user.slice\n"
        "CGMEM,Cgroup Memory MB blue,system.slice/db.service,user.slice\n"
        "ZZZZ,T0001,10:00:00,21-DEC-2026\n"
        "CGCPU,T0001,50.0,1.0\n"
        "CGMEM,T0001,256.0,64.0\n"
        "ZZZZ,T0002,10:01:00,21-DEC-2026\n"
        "CGCPU,Cgroup CPU % blue,system.slice/db.service,user.slice,machine.slice/ctr.scope\n"
        "CGCPU,T0002,70.0,,90.0\n"
        "CGMEM,T0002,300.0,64.0\n";
    std::string page = build_page(load(text), page_options{"", "cg.vrix"});
    std::string cpu = figure(page, "cg_cpu");
    ASSERT_FALSE(cpu.empty()) << page;
    for (const char* name : {"system.slice/db.service", "user.slice", "machine.slice/ctr.scope"})
        EXPECT_NE(cpu.find(name), std::string::npos) << name;
    EXPECT_FALSE(figure(page, "cg_mem").empty());
    EXPECT_TRUE(figure(page, "cg_read").empty());  // no rows, no chart
}
