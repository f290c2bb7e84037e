// "/proc/uptime" and "/proc/loadavg" parsing and the kernel panel's arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <limits>

#include "app/loop.h"
#include "app/options.h"
#include "sections/table.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "helpers.h"
#include "offscreen.h"
#include "screen/screen.h"
#include "sections/cpu.h"
#include "sections/kernel.h"

using namespace vrix;

// Feeds literal text to the two parsers, tables of numbers to the arithmetic helpers, and fixture
// directories to whole passes of the program, then compares figures, pad cells or output rows. The
// panel and capture tests take a start-up reading first and then switch fixture, since rates come
// from the difference between two readings. They work on shared global settings, so each sets up
// its own start. The last test looks only at the shape of the rows, not at their values.
TEST(KernelParse, Uptime) {
    struct Case {
        const char* line;
        float up, idle;
    } cases[] = {
        {"90061.50 170000.25", 90061.5f, 170000.25f},
        {"1234.5", 1234.5f, 0.0f},  // no blank: no idle time
        {"", 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        cpu_stat r;
        // A start value of 77 shows up if the parser leaves a field alone: the missing idle time
        // and the empty line must both write 0.
        r.uptime = r.idletime = 77;
        parse_uptime(c.line, r);
        EXPECT_FLOAT_EQ(r.uptime, c.up) << c.line;
        EXPECT_FLOAT_EQ(r.idletime, c.idle) << c.line;
    }
    cpu_stat r;
    r.uptime = 5;
    parse_uptime(nullptr, r);
    EXPECT_FLOAT_EQ(r.uptime, 0.0f);
}

TEST(KernelParse, LoadAverages) {
    cpu_stat r;
    parse_loadavg("0.50 0.40 0.30 1/200 5000", r);
    EXPECT_FLOAT_EQ(r.mins1, 0.5f);
    EXPECT_FLOAT_EQ(r.mins5, 0.4f);
    EXPECT_FLOAT_EQ(r.mins15, 0.3f);
    parse_loadavg("", r);  // nothing read: the old values stay
    EXPECT_FLOAT_EQ(r.mins15, 0.3f);
}

TEST(KernelArithmetic, UptimeSplit) {
    struct Case {
        float seconds;
        int days, hours, minutes;
    } cases[] = {
        {90061.0f, 1, 1, 1},  // a day, an hour, a minute and a second
        {59.0f, 0, 0, 0},
        {86399.0f, 0, 23, 59},
        {864000.0f, 10, 0, 0},
        {0.0f, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Whole units are taken out in turn and the seconds left over are dropped: 86399 is 23 *
        // 3600 + 59 * 60 + 59, so 0 days, 23 hours, 59 minutes.
        day_split d = split_seconds(c.seconds);
        EXPECT_EQ(d.days, c.days) << c.seconds;
        EXPECT_EQ(d.hours, c.hours) << c.seconds;
        EXPECT_EQ(d.minutes, c.minutes) << c.seconds;
    }
}

TEST(KernelArithmetic, UptimeSplitOfWildReadings) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float seconds;
        int days, hours, minutes;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0},
        {inf, INT_MAX, INT_MAX, INT_MAX},
        {-inf, INT_MIN, INT_MIN, INT_MIN},
        {1e30f, INT_MAX, INT_MAX, INT_MAX},
        {-5.0f, 0, 0, 0},
        {-90061.0f, -1, -1, -1},
    };
    for (const auto& c : cases) {
        // Too large a float has no defined conversion to int, so out-of-range readings must stop
        // at the int limits and NaN must give 0. Negative ones truncate toward zero: -5 holds no
        // whole unit, -90061 gives -1 of each.
        day_split d = split_seconds(c.seconds);
        EXPECT_EQ(d.days, c.days) << c.seconds;
        EXPECT_EQ(d.hours, c.hours) << c.seconds;
        EXPECT_EQ(d.minutes, c.minutes) << c.seconds;
    }
}

TEST(KernelArithmetic, AverageCpuUse) {
    struct Case {
        float up, idle;
        int cpus;
        float want;
    } cases[] = {
        {100, 50, 1, 50},
        {100, 1200, 16, 25},  // idle time is the sum over all CPUs
        {1000, 0, 1, 100},
        {0, 0, 4, 0},         // no uptime (the file could not be read)
    };
    // 1200 idle seconds over 16 CPUs are 75 s each, so 100 s of uptime were 25 % busy. Zero uptime
    // must give 0, not a division by zero.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(average_cpu_use(c.up, c.idle, c.cpus), c.want) << c.up << " " << c.idle;
}

TEST(KernelPanel, RowsFromTwoReadings) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    vrix_test::fresh_state(vrix_test::fixture("cpu-pair-a"));
    g.cursed = 1;
    g.welcome = 0;
    g.show_kernel = 1;
    initial_fill();
    g.loop = 0;
    padker = newpad(5, 150);
    vrix_test::capture_pass(vrix_test::fixture("cpu-pair-b"), 2.0);
    // Up 90063.5 s: 1 day, 1 hour, 1 minute. Idle 170007.25 s over 4 CPUs:
    // 42501.8 s each, on the same footing as the average beside it.
    EXPECT_EQ(vrix_test::cells(padker, 1),
              " RunQueue              5   Load Average    CPU use since boot time");
    EXPECT_EQ(vrix_test::cells(padker, 2),
              " ContextSwitch    1000.0    1 mins  1.25    Uptime Days=  1 Hours= 1 Mins= 1");
    // 42501.8 s holds 11 hours (39600 s), and the 2901.8 s left hold 48 whole minutes.
    EXPECT_EQ(vrix_test::cells(padker, 3),
              " Forks               5.0    5 mins  0.75    Idle   Days=  0 Hours=11 Mins=48");
    // 1 - 42501.8 / 90063.5 is 0.5281, the busy share per CPU.
    EXPECT_EQ(vrix_test::cells(padker, 4),
              " Interrupts       2000.0   15 mins  0.05    Average CPU use= 52.81%");
    EXPECT_EQ(g.x, 1 + 5);
    delwin(padker);
    // The pad pointer is global, so it must not go on naming a deleted pad after this test.
    padker = nullptr;
}

TEST(KernelRows, StatGoneAfterTheFirstRowShowsNoChange) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(vrix_test::fixture("cpu-pair-a"), [] { g.show_kernel = 1; });
    vrix_test::capture_pass(vrix_test::fixture("cpu-pair-b"), 2.0);
    vrix_test::capture_pass(vrix_test::fixture("empty"), 2.0);
    // The T keeps the header row out, which leaves one row for each pass.
    std::vector<std::string> rows = vrix_test::rows_with(out.text(), "PROC,T");
    ASSERT_EQ(rows.size(), 2u) << out.text();
    // Nothing read: switches and forks count on from the first row's reading, not start-up's.
    EXPECT_EQ(rows[1], "PROC,T0002,3,1,0.0,-1.0,-1.0,-1.0,0.0,-1.0,-1.0,-1.0");
}

namespace {
void extreme_capture() {
    go_background(288, 300);
    g.show_nfs = g.show_longterm = 1;
}
}  // namespace

TEST(ExtremeCounters, OneLimitThenTheOtherKeepsTheRowsShape) {
    // The field count is the separators plus one. A PROC row has a name and a time label before
    // its 10 figures, 12 in all; the rrdtool line has one field before them, so 11.
    struct Case {
        int rrd;
        const char* prefix;
        size_t lines;  // header rows included
        char sep;
        int fields;
    } cases[] = {
        {0, "PROC,", 3, ',', 12},
        {0, "LPAR,", 3, ',', 21},
        {0, "NFSCLIV2,", 3, ',', 20},
        {0, "NFSSVRV2,", 3, ',', 20},
        {0, "NFSCLIV3,", 3, ',', 24},
        {0, "NFSSVRV3,", 3, ',', 24},
        {0, "NFSCLIV4,", 3, ',', 37},
        {0, "NFSSVRV4,", 3, ',', 42},
        {1, "PROC,", 1, ',', 12},
        {1, "rrdtool update proc.rrd ", 2, ':', 11},
        {1, "LPAR,", 3, ',', 21},  // no rrd file: rows as in plain mode
        {1, "NFS", 0, ',', 0},
        {1, "rrdtool update nfscliv2.rrd ", 2, ':', 19},
        {1, "rrdtool update nfsvrv4.rrd ", 2, ':', 41},
    };
    std::string text[2];
    for (int rrd = 0; rrd < 2; rrd++) {
        vrix_test::CaptureBuffer out;
        // A lambda without captures converts to a function pointer, so both arms of the choice
        // fit.
        vrix_test::start_capture(vrix_test::fixture("extreme-max"),
                                 rrd ? [] { extreme_capture(), g.show_rrd = 1; } : extreme_capture);
        write_section_headers();
        set_first_pass_flags();
        vrix_test::capture_pass(vrix_test::fixture("extreme-max"), 2.0);
        vrix_test::capture_pass(vrix_test::fixture("extreme-min"), 2.0);
        text[rrd] = out.text();
    }
    for (const auto& c : cases) {
        std::vector<std::string> rows = vrix_test::rows_with(text[c.rrd], c.prefix);
        // A wrong line count must stop the test here, since the loop below would pass on no rows
        // at all.
        ASSERT_EQ(rows.size(), c.lines) << c.prefix << "\n" << text[c.rrd];
        for (const auto& r : rows)
            EXPECT_EQ(1 + std::count(r.begin(), r.end(), c.sep), c.fields) << r;
    }
}
