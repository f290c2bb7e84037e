// "/proc/stat" parsing, CPU counting and the CPU percentages and peaks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/loop.h"
#include "sections/table.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "helpers.h"
#include "offscreen.h"
#include "screen/screen.h"
#include "sections/cpu.h"
#include "sections/lpar.h"

using namespace vrix;

namespace {

struct Parsed {
    int stat8 = 0;
    cpu_stat total;
    std::vector<cpu_stat> each;
};

int count_cpus(const std::vector<char*>& line, int lines) {
    int n = 0;
    for (int i = 1; i < lines && strncmp(line[i], "cpu", 3) == 0; i++) n = i;
    return n;
}

Parsed parse(const std::string& text) {
    stat_reset();
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    std::vector<char*> line;
    int lines = split_lines(buf.data(), text.size(), line);
    Parsed r;
    int cpus = count_cpus(line, lines);
    r.each.resize(cpus);
    parse_stat(line.data(), lines, cpus, false, r.total, r.each.data());
    r.stat8 = stat8;
    return r;
}

std::string stat_of(const char* tree) {
    return vrix_test::read_file(vrix_test::fixture(tree) + "/proc/stat");
}

struct Ticks {
    long long user, nice, sys, idle, wait, irq, softirq, steal;
};
struct Counters {
    long long intr, ctxt, btime, procs, running, blocked;
};

void expect_ticks(const cpu_stat& c, const Ticks& t, const std::string& what) {
    EXPECT_EQ(c.user, t.user) << what;
    EXPECT_EQ(c.nice, t.nice) << what;
    EXPECT_EQ(c.sys, t.sys) << what;
    EXPECT_EQ(c.idle, t.idle) << what;
    EXPECT_EQ(c.wait, t.wait) << what;
    EXPECT_EQ(c.irq, t.irq) << what;
    EXPECT_EQ(c.softirq, t.softirq) << what;
    EXPECT_EQ(c.steal, t.steal) << what;
}

}  // namespace

TEST(CpuParse, StatTexts) {
    struct Case {
        const char* what;
        std::string text;
        int cpus, stat8, cpu;
        Ticks total, one;
        Counters counters;
    } cases[] = {
        {"ten values per line", stat_of("cpu-pair-a"), 4, 8, 1,
         {102000, 2000, 40000, 800000, 5000, 1000, 2000, 300},
         {26000, 1000, 10000, 200000, 2000, 250, 500, 100},
         {200000, 1000000, 1766400000, 5000, 3, 1}},
        // Four values: no wait, irq, softirq or steal; "page" and "swap" push the counters down.
        {"four values, page and swap lines", stat_of("cpu-old-12"), 12, 4, 9,
         {2060, 60, 800, 100000, 0, 0, 0, 0}, {128, 5, 67, 900, 0, 0, 0, 0},
         {12345, 555, 1000, 77, 4, 2}},
        {"two-digit label", stat_of("cpu-old-12"), 12, 4, 11,
         {2060, 60, 800, 100000, 0, 0, 0, 0}, {122, 11, 61, 8011, 0, 0, 0, 0},
         {12345, 555, 1000, 77, 4, 2}},
        {"three-digit label", stat_of("cpu-300"), 300, 8, 100,
         {303000, 3000, 150000, 9000000, 600, 30, 60, 90}, {1110, 10, 600, 30000, 2, 0, 0, 2},
         {99999, 88888, 1766400000, 7777, 300, 3}},
        {"last of 300", stat_of("cpu-300"), 300, 8, 299,
         {303000, 3000, 150000, 9000000, 600, 30, 60, 90}, {1309, 10, 799, 30000, 2, 0, 0, 5},
         {99999, 88888, 1766400000, 7777, 300, 3}},
        // CPU 1 offline: line 2 is "cpu2", still read from its own values.
        {"gap in CPU numbers",
         "cpu  30 0 20 100 0 0 0 0\ncpu0 10 0 10 50 0 0 0 0\ncpu2 20 1 10 50 3 0 0 0\n"
         "intr 5\nctxt 6\nbtime 7\nprocesses 8\nprocs_running 9\nprocs_blocked 10\n",
         2, 8, 1, {30, 0, 20, 100, 0, 0, 0, 0}, {21, 1, 10, 50, 3, 0, 0, 0}, {5, 6, 7, 8, 9, 10}},
        // Missing and unmatched counter lines stay -1.
        {"counters missing",
         "cpu  1 2 3 4 5 6 7 8\ncpu0 1 2 3 4 5 6 7 8\nintr 11\nswitches 12\n", 1, 8, 0,
         {3, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 3, 4, 5, 6, 7, 8}, {11, -1, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        Parsed r = parse(c.text);
        ASSERT_EQ(static_cast<int>(r.each.size()), c.cpus) << c.what;
        EXPECT_EQ(r.stat8, c.stat8) << c.what;
        expect_ticks(r.total, c.total, std::string(c.what) + " total");
        expect_ticks(r.each[c.cpu], c.one, std::string(c.what) + " cpu");
        EXPECT_EQ(r.total.intr, c.counters.intr) << c.what;
        EXPECT_EQ(r.total.ctxt, c.counters.ctxt) << c.what;
        EXPECT_EQ(r.total.btime, c.counters.btime) << c.what;
        EXPECT_EQ(r.total.procs, c.counters.procs) << c.what;
        EXPECT_EQ(r.total.running, c.counters.running) << c.what;
        EXPECT_EQ(r.total.blocked, c.counters.blocked) << c.what;
    }
}

TEST(CpuParse, FormatIsFixedByTheFirstParse) {
    // Eight values seen once: a later line with only four still gives zeros
    // for the rest, and the counter lines move with the CPU count.
    stat_reset();
    std::string a = "cpu  1 2 3 4 5 6 7 8\ncpu0 1 2 3 4 5 6 7 8\nintr 1\nctxt 2\n";
    std::string b = "cpu  9 9 9 9\ncpu0 1 1 1 1\ncpu1 2 2 2 2\nintr 3\nctxt 4\n";
    for (std::string* t : {&a, &b}) {
        std::vector<char> buf(t->begin(), t->end());
        buf.push_back('\0');
        std::vector<char*> line;
        int lines = split_lines(buf.data(), t->size(), line);
        int cpus = count_cpus(line, lines);
        std::vector<cpu_stat> each(cpus);
        cpu_stat total;
        parse_stat(line.data(), lines, cpus, t == &b, total, each.data());
        EXPECT_EQ(stat8, 8);
        if (t == &b) {
            EXPECT_EQ(total.user, 18);
            EXPECT_EQ(total.wait, 0);
            EXPECT_EQ(each[1].idle, 2);
            EXPECT_EQ(total.intr, 3);
            EXPECT_EQ(total.ctxt, 4);
        }
    }
}

TEST(CpuCount, SizesTablesFromTheCount) {
    reset_state();
    set_root(vrix_test::fixture("cpu-300"));
    get_cpu_cnt();
    EXPECT_EQ(g.cpus, 300);
    EXPECT_GE(database[0].cpuN.size(), 300u);
    EXPECT_GE(database[1].cpuN.size(), 300u);
    cpu_tables(g.cpus);
    EXPECT_GE(cpu_peak.size(), 301u);

    // No "cpuN" line at all: the count is kept.
    std::string root = vrix_test::temp_dir();
    std::string dir = root + "/proc";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    vrix_test::write_file(dir + "/stat", "cpu  1 2 3 4\nintr 5\n");
    set_root(root);
    get_cpu_cnt();
    EXPECT_EQ(g.cpus, 300);
}

TEST(CpuArithmetic, SignedLow32BitDeltas) {
    struct Case {
        long long now, before;
        int32_t want;
    } cases[] = {
        {150, 100, 50},
        {100, 150, -50},                     // went backwards
        {5, 4294967295LL, 6},                // a 32-bit counter wrapped
        {4294967396LL, 100, 0},              // 2^32 apart: nothing seen in the low bits
        {(1LL << 40) + 10, (1LL << 40), 10}, // high bits play no part
    };
    for (const auto& c : cases) EXPECT_EQ(delta32(c.now, c.before), c.want) << c.now << " " << c.before;
}

TEST(CpuArithmetic, Percentages) {
    auto rec = [](long long u, long long s, long long w, long long i) {
        cpu_stat c;
        c.user = u;
        c.sys = s;
        c.wait = w;
        c.idle = i;
        c.irq = 999;  // interrupts, softirq and steal are not part of the total
        c.steal = 999;
        return c;
    };
    struct Case {
        const char* what;
        cpu_stat now, before;
        cpu_pct want;
    } cases[] = {
        {"plain", rec(150, 125, 100, 125), rec(100, 100, 100, 100), {50, 25, 0, 25}},
        {"no ticks", rec(7, 7, 7, 7), rec(7, 7, 7, 7), {0, 0, 0, 100}},
        {"wrapped counter", rec(5, 0, 0, 10), rec(4294967295LL, 0, 0, 0), {37.5, 0, 0, 62.5}},
        {"bar example", rec(339, 127, 9, 525), rec(0, 0, 0, 0), {33.9, 12.7, 0.9, 52.5}},
    };
    for (const auto& c : cases) {
        cpu_pct r = cpu_percent(c.now, c.before);
        EXPECT_DOUBLE_EQ(r.user, c.want.user) << c.what;
        EXPECT_DOUBLE_EQ(r.sys, c.want.sys) << c.what;
        EXPECT_DOUBLE_EQ(r.wait, c.want.wait) << c.what;
        EXPECT_DOUBLE_EQ(r.idle, c.want.idle) << c.what;
    }
}

TEST(CpuArithmetic, PeakInBarResolution) {
    reset_state();
    g.cursed = 0;
    g.loop = 1;
    g.cpus = 4;
    cpu_tables(4);
    vrix_test::CaptureBuffer out;
    plot_smp(nullptr, 3, 0, 33.9, 12.7, 0.9, 52.5);
    EXPECT_DOUBLE_EQ(cpu_peak[3], 44.0);  // 2 x (16 + 6 + 0)
    plot_smp(nullptr, 3, 0, 10, 10, 0, 80);
    EXPECT_DOUBLE_EQ(cpu_peak[3], 44.0);  // a lower sum leaves the peak
    plot_smp(nullptr, 3, 0, 44.5, 0, 0, 55.5);
    EXPECT_DOUBLE_EQ(cpu_peak[3], 44.0);  // above the exact sum, same bar length
    plot_smp(nullptr, 0, 0, 99.9, 0.1, 0, 0);
    EXPECT_DOUBLE_EQ(cpu_peak[0], 98.0);
    // Implausible figures are written as four zeros.
    plot_smp(nullptr, 1, 0, 120, -20, 0, 0);
    plot_smp(nullptr, 2, 0, 0, 0, 0, 100.5);
    EXPECT_EQ(out.text(),
              "CPU003,T0001,33.9,12.7,0.9,52.5\n"
              "CPU003,T0001,10.0,10.0,0.0,80.0\n"
              "CPU003,T0001,44.5,0.0,0.0,55.5\n"
              "CPU_ALL,T0001,99.9,0.1,0.0,0.0,,4\n"
              "CPU001,T0001,0.0,0.0,0.0,0.0\n"
              "CPU002,T0001,0.0,0.0,0.0,0.0\n");
}

TEST(CpuBar, RowsAsDrawn) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    WINDOW* pad = newpad(4, 150);
    struct Case {
        const char* what;
        int cpu_no;
        double u, s, w, i;
        std::string want;  // the row from column 0 (from 27 for wild figures)
        int u_cells, s_cells, w_cells;
    } cases[] = {
        // 16 U, 6 s, no W; the peak 2 x (16 + 6) = 44 puts the marker at 29 + 22.
        {"bar example", 3, 33.9, 12.7, 0.9, 52.5,
         "  3  33.9  12.7   0.9  52.5|" + std::string(16, 'U') + std::string(6, 's') + " >" +
             std::string(25, ' ') + "|",
         16, 6, 0},
        // A peak of 100: 29 + 50 is held at the right end.
        {"full bar", 0, 60, 30, 10, 0,
         "Avg  60.0  30.0  10.0   0.0|" + std::string(30, 'U') + std::string(15, 's') +
             std::string(4, 'W') + ">",
         30, 15, 4},
        // Deltas across another CPU set of the same size: the bar keeps to its
        // 50 columns (and is drawn at once), the marker held at the right end.
        {"implausible figures", 1, 1e9, 0, 0, -1e9 + 100, "|" + std::string(49, 'U') + ">", 49, 0,
         0},
    };
    for (const auto& c : cases) {
        reset_state();
        g.cpus = 4;
        cpu_tables(4);
        werase(pad);
        plot_smp(pad, c.cpu_no, 1, c.u, c.s, c.w, c.i);
        bool wild = c.u > 100;  // its figures run into the bar's columns
        EXPECT_EQ(vrix_test::cells(pad, 1, wild ? 27 : 0), c.want) << c.what;
        int col = 28;
        for (int k = 0; k < c.u_cells; k++) EXPECT_EQ(vrix_test::pair_at(pad, 1, col++), 9);
        for (int k = 0; k < c.s_cells; k++) EXPECT_EQ(vrix_test::pair_at(pad, 1, col++), 8);
        for (int k = 0; k < c.w_cells; k++) EXPECT_EQ(vrix_test::pair_at(pad, 1, col++), 10);
        EXPECT_EQ(vrix_test::pair_at(pad, 1, col), 0) << c.what;
        EXPECT_EQ(vrix_test::pair_at(pad, 1, 27), 0) << c.what;
    }
    delwin(pad);
}

namespace {
// Interactive start-up over `root` with only the CPU panel on, drawing into
// an off-screen pad; passes then go through vrix_test::capture_pass.
void start_screen(const std::string& root) {
    vrix_test::fresh_state(root);
    g.cursed = 1;
    g.welcome = 0;
    g.show_smp = 1;
    initial_fill();
    g.loop = 0;
    padsmp = newpad(256, 150);
}
}  // namespace

TEST(CpuPanel, PhysicalCpuOnASharedPartition) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    start_screen(vrix_test::fixture("lpar-shared-a"));
    const std::string line = cpu_line;
    struct Pass {
        const char* tree;
        std::string row1;
    } passes[] = {
        {"lpar-shared-a", line},  // the timebase is looked up; no figure yet
        // 1024 million purr ticks at 512 million a second over 4 seconds.
        {"lpar-shared-b", line.substr(0, 29) + " Phys. CPU used:   0.50 " + line.substr(53)},
        {"lpar-shared-b", line.substr(0, 29) + " Phys. CPU used: <not available>" + line.substr(61)},
    };
    for (const auto& ps : passes) {
        vrix_test::capture_pass(vrix_test::fixture(ps.tree), 4.0);
        EXPECT_EQ(vrix_test::cells(padsmp, 1), ps.row1) << ps.tree;
    }
    // No timebase in "/proc/cpuinfo": no figure, never a division by zero.
    start_screen(vrix_test::fixture("lpar-shared-a"));
    lparcfg.timebase = 0;
    vrix_test::capture_pass(vrix_test::fixture("lpar-shared-b"), 4.0);
    EXPECT_EQ(vrix_test::cells(padsmp, 1),
              line.substr(0, 29) + " Phys. CPU used: <not available>" + line.substr(61));
    delwin(padsmp);
    padsmp = nullptr;
}

TEST(CpuPanel, OneCpuHasNoAvgRow) {
    std::string root = vrix_test::temp_dir();
    ASSERT_EQ(mkdir((root + "/proc").c_str(), 0755), 0);
    vrix_test::write_file(root + "/proc/stat",
                          "cpu  100 0 100 800 0 0 0 0\ncpu0 100 0 100 800 0 0 0 0\nintr 1\n");
    std::string later = vrix_test::temp_dir();
    ASSERT_EQ(mkdir((later + "/proc").c_str(), 0755), 0);
    vrix_test::write_file(later + "/proc/stat",
                          "cpu  150 0 125 825 0 0 0 0\ncpu0 150 0 125 825 0 0 0 0\nintr 2\n");
    {
        vrix_test::OffScreen screen;
        ASSERT_TRUE(screen.ok());
        start_screen(root);
        vrix_test::capture_pass(root, 2.0);
        vrix_test::capture_pass(later, 2.0);
        EXPECT_EQ(g.x, 1 + 5);  // the panel claims cpus + 4 rows
        EXPECT_EQ(vrix_test::cells(padsmp, 3, 0, 27), "  1  50.0  25.0   0.0  25.0");
        EXPECT_EQ(vrix_test::cells(padsmp, 4), cpu_line);
        EXPECT_EQ(vrix_test::cells(padsmp, 5), "");
        delwin(padsmp);
        padsmp = nullptr;
    }
    // A capture still gets its CPU_ALL row.
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(root, [] { g.show_smp = 1; });
    out.clear();
    vrix_test::capture_pass(later, 2.0);
    EXPECT_EQ(vrix_test::rows_with(out.text(), "CPU"),
              (std::vector<std::string>{"CPU001,T0001,50.0,25.0,0.0,25.0",
                                        "CPU_ALL,T0001,50.0,25.0,0.0,25.0,,1"}));
}
