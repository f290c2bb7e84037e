// The CPU and LPAR panels in a real terminal, drawn from fixture readings that
// the test swaps between passes (a key starts the next pass at once).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers.h"
#include "panel_screen.h"
#include "tmux.h"

using namespace vrix_test;

namespace {

// A bar row as drawn: figures, "|", the letters, blanks, the peak marker, "|".
std::string bar_row(const std::string& label, const std::string& figures, int u, int s, int w,
                    int peak_col) {
    std::string r = label + figures + "|" + std::string(u, 'U') + std::string(s, 's') +
                    std::string(w, 'W');
    r.resize(77, ' ');
    r += "|";
    r[peak_col] = '>';
    return r;
}

}  // namespace

TEST(CpuScreen, BarsPeaksAndRawTicks) {
    std::string root = copy_tree("cpu-pair-a");
    Tmux t(panel_run(root, "c"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Please wait gathering data")) << t.screen_text();
    auto s = t.screen();
    EXPECT_EQ(pad_text(s, 1, 0, 0, 18), " CPU Utilisation -");
    EXPECT_EQ(pad_text(s, 1, 1, 0, 78),
              "---------------------------+-------------------------------------------------+");
    EXPECT_EQ(pad_text(s, 1, 2, 0, 78),
              "CPU  User%  Sys% Wait% Idle|0          |25         |50          |75       100|");
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pad_text(s, 1, 3 + i, 27, 28), "| Please wait gathering data") << t.screen_text();
    EXPECT_EQ(pad_text(s, 1, 8, 0, 3), "");  // no Avg row yet

    take_file(root, "cpu-pair-b", "stat");
    t.type(" ");
    ASSERT_TRUE(t.wait_for("Avg")) << t.screen_text();
    s = t.screen();
    // 33.9 % user, 12.7 sys, 0.9 wait: 16 U and 6 s; peak 2 x (16 + 6) = 44 at column 29 + 22.
    EXPECT_EQ(pad_text(s, 1, 6, 0, 78), bar_row("  4", "  33.9  12.7   0.9  52.5", 16, 6, 0, 51))
        << t.screen_text();
    EXPECT_EQ(pad_text(s, 1, 3, 0, 78), bar_row("  1", "  50.0  25.0   0.0  25.0", 25, 12, 0, 66));
    // 3 hard and 4 soft interrupt ticks count as system time: 17 of 107.
    EXPECT_EQ(pad_text(s, 1, 4, 0, 78), bar_row("  2", "  37.4  15.9  18.7  28.0", 18, 7, 9, 63));
    EXPECT_EQ(pad_text(s, 1, 5, 0, 78), bar_row("  3", "   0.0   0.0   0.0 100.0", 0, 0, 0, 29));
    EXPECT_EQ(pad_text(s, 1, 7, 0, 78),
              "---------------------------+-------------------------------------------------+");
    EXPECT_EQ(pad_text(s, 1, 8, 0, 78), bar_row("Avg", "  20.0  10.0   5.0  65.0", 10, 5, 2, 46));
    EXPECT_EQ(pad_text(s, 1, 9, 0, 78),
              "---------------------------+-------------------------------------------------+");

    // "Z": the tick deltas of the next interval instead of bars.
    take_file(root, "cpu-pair-c", "stat");
    t.type("Z");
    ASSERT_TRUE(t.wait_for("usr=")) << t.screen_text();
    s = t.screen();
    EXPECT_EQ(pad_text(s, 1, 4, 0, 90),
              "  2 usr=  30 sys=  10 wait=  20 idle=  30 steal= 5 nice=  10 irq= 3 sirq= 4");
    EXPECT_EQ(pad_text(s, 1, 8, 0, 90),
              "  0 usr= 390 sys= 200 wait= 100 idle=1300 steal= 0 nice=  10 irq= 0 sirq= 0");
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST(CpuScreen, CpusGoingOfflineLeaveNoStaleRows) {
    std::string root = copy_tree("cpu-pair-a");
    Tmux t(panel_run(root, "c"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Please wait gathering data")) << t.screen_text();
    take_file(root, "cpu-pair-b", "stat");
    t.type(" ");
    ASSERT_TRUE(t.wait_for("Avg")) << t.screen_text();
    EXPECT_EQ(pad_text(t.screen(), 1, 8, 0, 3), "Avg");

    take_file(root, "cpu-offline", "stat");
    t.type(" ");
    ASSERT_TRUE(t.wait_gone("  33.9")) << t.screen_text();
    auto s = t.screen();
    // Two CPUs, no deltas across the change; the old rows below are gone.
    EXPECT_EQ(pad_text(s, 1, 3, 0, 27), "  1   0.0   0.0   0.0 100.0");
    EXPECT_EQ(pad_text(s, 1, 4, 0, 27), "  2   0.0   0.0   0.0 100.0");
    EXPECT_EQ(pad_text(s, 1, 6, 0, 27), "Avg   0.0   0.0   0.0 100.0");
    EXPECT_EQ(pad_text(s, 1, 7, 0, 78),
              "---------------------------+-------------------------------------------------+");
    EXPECT_EQ(pad_text(s, 1, 9, 0, 78), "") << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST(LparScreen, SharedPartitionPanel) {
    std::string root = copy_tree("lpar-shared-a");
    Tmux t(panel_run(root, "cp"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("LPAR Stats")) << t.screen_text();
    // The CPU panel (8 CPUs) claims 14 rows; the LPAR panel follows it.
    const int top = 14;
    auto s = t.screen();
    const char* rows[] = {
        "LPAR=7  SerialNumber=IBM,0221ABCDE  Type=IBM,8286-42A",
        "Flags:      Shared-CPU=true   Capped=false   SMT-mode=SMT-4",
        "Systems CPU Pool= 1600.00          Active=   16.00    Total=   16.00",
        "LPARs CPU    Min=    0.10     Entitlement=    0.50      Max=    2.00",
        "Virtual CPU  Min=    1.00          VP Now=    2.00      Max=    4.00",
        "Memory       Min= unknown             Now= 2048.00      Max= 8192.00",
        "Other     Weight=  128.00   UnallocWeight=   40.00 Capacity=    0.01",
        "      BoundThrds=    1.00 UnallocCapacity=   25.00  Increment",
        "Please wait gathering data",
    };
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(pad_text(s, 1, top + 1 + i, 0, strlen(rows[i])), rows[i]) << t.screen_text();
    EXPECT_EQ(pad_text(s, 1, 1, 29, 16), std::string(16, '-'));  // no physical CPU text yet

    take_file(root, "lpar-shared-b", "ppc64/lparcfg");
    // A key starts the next pass at once: let a second pass first, so the
    // interval the figures span is known to be over a second.
    usleep(1200000);
    t.type(" ");
    ASSERT_TRUE(t.wait_for("Physical CPU use=")) << t.screen_text();
    s = t.screen();
    EXPECT_EQ(pad_text(s, 1, top + 9, 54, 20), "[timebase=512000000]") << t.screen_text();
    EXPECT_EQ(pad_text(s, 1, top + 9, 29, 13), "PoolIdleTime=");
    EXPECT_EQ(pad_text(s, 1, 1, 29, 16), " Phys. CPU used:");
    // 1024 million purr ticks at 512 million a second, over more than a
    // second: under 2 processors.
    double used = atof(pad_text(s, 1, top + 9, 17, 8).c_str());
    EXPECT_GT(used, 0.1);
    EXPECT_LE(used, 2.01);
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST(LparScreen, NoLparFile) {
    Tmux t(panel_run(fixture("basic"), "p"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("LPAR Stats")) << t.screen_text();
    auto s = t.screen();
    // Not an LPAR: no advice about permissions.
    EXPECT_EQ(pad_text(s, 1, 2, 0, 66),
              "This machine has no LPAR data: /proc/ppc64/lparcfg does not exist");
    EXPECT_EQ(t.screen_text().find("root user"), std::string::npos);
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

// A partition with more logical CPUs than the panel's usual 256 rows: every
// CPU gets its row, and the panel closes below the last one.
TEST(CpuScreen, MoreThan256CpusAllShown) {
    TmuxRun run;
    run.cols = 90;
    run.rows = 320;
    run.args = {"-s", "1"};
    run.env = {"VRIX_ROOT=" + fixture("cpu-300"), "VRIX=c"};
    Tmux t(run);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("CPU Utilisation"));
    ASSERT_TRUE(t.wait_until([](const std::vector<std::string>& s) {
        return pad_text(s, 1, 302, 0, 3) == "300" && pad_text(s, 1, 304, 0, 3) == "Avg";
    })) << t.screen_text().substr(t.screen_text().size() - 600);
    EXPECT_EQ(pad_text(t.screen(), 1, 303, 0, 28), "---------------------------+");
}
