// Replay (-i FILE) of the disk panels: the busy map, Disk I/O, the disk groups
// and the verbose disk check drawn from a capture's rows, in a real terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/capture.h"
#include "helpers.h"
#include "model/state.h"
#include "sections/table.h"
#include "panel_screen.h"
#include "tmux.h"
#include "unit/disk_trees.h"

using namespace vrix_test;
using vrix::g;

namespace {

const std::string disks_a = std::string(VRIX_FIXTURES) + "/../golden/disks-a.vrix";

std::string group_file;
void group_flags() {
    g.show_disk = 1;
    g.disks_per_line = 2;  // split rows: DISKBUSY holds sda, sdb; DISKBUSY1 the rest
    g.dgroup_filename = group_file.c_str();
    g.dgroup_loaded = 1;
}

// The steady run captured with groups, written to a file. Its rows (two
// seconds a pass): T0002 loop0 at 90% and 900 KB/s (its first I/O); T0003
// sda 10%, sdb 20%, loop0 30% and sdz without a rate yet; T0004 sda gone.
std::string group_capture() {
    std::string dir = temp_dir();
    group_file = dir + "/groups";
    // sda in two groups; sdq never there
    write_file(group_file, "g1 sda loop0\ng2 sdb sda\ng3 sdq\n");
    auto run = steady_run();
    CaptureBuffer buf;
    testing::internal::CaptureStderr();
    start_capture(steady_tree(0, run[0]), group_flags);
    vrix::write_section_headers();
    testing::internal::GetCapturedStderr();
    std::string all = buf.text();
    for (int step = 1; step < static_cast<int>(run.size()); step++) {
        buf.clear();
        capture_pass(steady_tree(step, run[step]), 2.0);
        all += buf.text();
    }
    std::string path = dir + "/groups.vrix";
    write_file(path, all);
    return path;
}

bool shows(Tmux& t, const std::string& text) { return t.wait_for(text, 10000); }

// The screen line holding `text`, without the border and trailing blanks.
std::string line_with(Tmux& t, const std::string& text) {
    for (std::string l : t.screen()) {
        if (l.find(text) == std::string::npos) continue;
        l = l.substr(1);
        while (!l.empty() && (l.back() == ' ' || l.back() == '|')) l.pop_back();
        return l;
    }
    return "";
}

class DiskReplay : public ::testing::TestWithParam<size_case> {};

TEST_P(DiskReplay, PanelsShowTheRowsAndPeaksOfTheSnapshotsShown) {
    const std::string file = group_capture();
    Tmux t(replay_run(file, "Dg", GetParam().cols, GetParam().rows));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(shows(t, "T0001 14:05:33")) << t.screen_text();
    // loop0 does not do I/O yet: not in the rows, not in group g1
    ASSERT_TRUE(shows(t, " g1                 1  10.0%     100.0|0.0          0.1       5.0   20.0"))
        << t.screen_text();
    EXPECT_EQ(t.screen_text().find("loop0"), std::string::npos);
    // one snapshot at a time: peaks count the snapshots shown
    t.type(">");
    ASSERT_TRUE(shows(t, "T0002 14:05:33")) << t.screen_text();
    t.type(">");
    ASSERT_TRUE(shows(t, "T0003 14:05:33")) << t.screen_text();
    // each disk by its column name over DISKBUSY and DISKBUSY1; loop0's peaks are
    // those of T0002; sdz has no figures in T0003 and is left out
    ASSERT_TRUE(shows(t, "loop0     30%    300.0      0.0KB/s    5.0  60.0KB   90%     900.0KB/s"))
        << t.screen_text();
    auto screen = t.screen_text();
    // A panel that is off stays off in replay too.
    EXPECT_EQ(screen.find("Network Error Counters"), std::string::npos) << screen;
    EXPECT_NE(screen.find("sda       10%    100.0      0.0KB/s    5.0  20.0KB   10%     100.0KB/s"),
              std::string::npos) << screen;
    EXPECT_NE(screen.find("sdb       20%    200.0      0.0KB/s    5.0  40.0KB   20%     200.0KB/s"),
              std::string::npos) << screen;
    EXPECT_EQ(screen.find("sdz"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Totals Read-MB/s=0.6      Writes-MB/s=0.0      Transfers/sec=15.0"),
              std::string::npos) << screen;
    EXPECT_NE(screen.find("InFlight, disk source: not in this capture"), std::string::npos)
        << screen;
    // the DG rows by group name; members from the BBBG rows, each disk once in
    // the totals; g3's disk never was there: no figures
    EXPECT_NE(screen.find(" g1                 2  20.0%     400.0|0.0          0.4      10.0   40.0"),
              std::string::npos) << screen;
    EXPECT_NE(screen.find(" g2                 2  15.0%     300.0|0.0          0.3      10.0   30.0"),
              std::string::npos) << screen;
    EXPECT_EQ(line_with(t, " g3 "), " g3                 0") << screen;
    EXPECT_NE(screen.find(" Groups= 3 TOTALS   3  20.0%     600.0|0.0          0.6      15.0"),
              std::string::npos) << screen;

    // "0": the peaks start again from the snapshot shown
    t.type("0");
    ASSERT_TRUE(shows(t, "loop0     30%    300.0      0.0KB/s    5.0  60.0KB   30%     300.0KB/s"))
        << t.screen_text();
    // sda gone in T0004: out of the panel and of its groups
    t.type(">");
    ASSERT_TRUE(shows(t, "T0004 14:05:33")) << t.screen_text();
    ASSERT_TRUE(shows(t, " g1                 1  30.0%     300.0|0.0")) << t.screen_text();
    EXPECT_EQ(t.screen_text().find("sda "), std::string::npos) << t.screen_text();

    // the graphs, the map and the verbose check from the same figures
    t.type("Dd");
    ASSERT_TRUE(shows(t, "sdb       20%  200.0    0.0|RRRRRRRRRR>")) << t.screen_text();
    ASSERT_TRUE(shows(t, "Disk source: not in this capture")) << t.screen_text();
    t.type("o");
    ASSERT_TRUE(shows(t, "Disks=3")) << t.screen_text();
    ASSERT_TRUE(shows(t, "disk 0 to 63 +o0")) << t.screen_text();
    t.type("v");
    ASSERT_TRUE(shows(t, "     OK -> Top Disk      sdz %busy  40.0%")) << t.screen_text();
    EXPECT_NE(t.screen_text().find("-> CPU               %busy"), std::string::npos)
        << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DiskReplay,
                         ::testing::Values(size_case{80, 24}, size_case{160, 50}));

TEST(DiskReplayPanels, ADiskThatComesAndGoesIsShownOnlyWithItsFigures) {
    Tmux t(replay_run(disks_a, "Dog", 80, 24));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(shows(t, "Disks=5")) << t.screen_text();
    ASSERT_TRUE(shows(t, "no disk groups in this capture (taken without -g)")) << t.screen_text();
    // no first drawing to wait for: T0001's rows are rates already
    EXPECT_EQ(t.screen_text().find("Please wait"), std::string::npos) << t.screen_text();
    t.type(">");
    ASSERT_TRUE(shows(t, "Disks=6")) << t.screen_text();
    // sdb's 101.00 is the row's mark of a busy figure out of range
    ASSERT_TRUE(shows(t, "disk 0 to 63 X_@_._")) << t.screen_text();
    auto screen = t.screen_text();
    EXPECT_NE(screen.find("sda       75%    300.0    100.0KB/s  175.0   2.3KB   75%     400.0KB/s"),
              std::string::npos) << screen;
    EXPECT_NE(screen.find("sdc        0%      8.0      0.0KB/s    2.0   4.0KB    0%       8.0KB/s"),
              std::string::npos) << screen;
    t.type(">");
    ASSERT_TRUE(shows(t, "T0003")) << t.screen_text();
    ASSERT_TRUE(shows(t, "Disks=5")) << t.screen_text();
    EXPECT_EQ(t.screen_text().find("sdc"), std::string::npos) << t.screen_text();
}

}  // namespace
