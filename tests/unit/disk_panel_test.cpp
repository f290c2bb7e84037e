// The disk panels, the group panel and the verbose checks drawn off-screen
// over two fixture readings a fixed time apart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "disk_trees.h"
#include "helpers.h"
#include "model/state.h"
#include "offscreen.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "sections/table.h"
#include "sections/verbose.h"

using namespace vrix;
using vrix_test::cells;
using vrix_test::fixture;
using vrix_test::pair_at;

namespace {

// Kept at file scope because the start-up flags are passed as a plain function pointer, so the
// lambdas that set them cannot capture a local. g.dgroup_filename points into this string, so it
// must keep its value for as long as a run may read the name.
std::string group_file;

// Interactive start-up over `root` with the given panels on.
void start_screen(const std::string& root, void (*flags)()) {
    // The flags are set on top of the fresh state and before initial_fill(), so the fill already
    // runs with the panels the test wants.
    vrix_test::fresh_state(root);
    g.cursed = 1;
    g.welcome = 0;
    flags();
    initial_fill();
    g.loop = 0;
    // The four pads are made whatever panels are on, so end_screen() can delete them without
    // asking which were used. The disk and group pads have 256 rows, the map 24 and the verbose
    // panel 8.
    padmap = newpad(24, 150);
    paddisk = newpad(256, 150);
    paddg = newpad(256, 150);
    padverb = newpad(8, 150);
}

// Loops over the addresses of the pad pointers so that the globals themselves are set back to
// null, not copies of them. A test that starts a second run must call this first, as
// start_screen() overwrites the pointers and the old pads would be lost.
void end_screen() {
    for (WINDOW** w : {&padmap, &paddisk, &paddg, &padverb}) {
        delwin(*w);
        *w = nullptr;
    }
}

// n disks d0.. whose counters are `reads`, `sectors` and `io_ms` each.
std::string disk_tree(int n, long reads, long sectors, long io_ms) {
    // Writes eleven numbers after the name, with reads first, sectors third and busy milliseconds
    // tenth. The rest are zero, so these disks do no writes. Calling it twice with higher counters
    // gives two trees whose difference is the load under test.
    std::string root = vrix_test::temp_dir();
    mkdir((root + "/proc").c_str(), 0755);
    std::string text;
    for (int i = 0; i < n; i++)
        text += "8 " + std::to_string(i) + " d" + std::to_string(i) + " " + std::to_string(reads) +
                " 0 " + std::to_string(sectors) + " 0 0 0 0 0 0 " + std::to_string(io_ms) + " 0\n";
    vrix_test::write_file(root + "/proc/diskstats", text);
    return root;
}

void two_passes(const std::string& a, const std::string& b) {
    vrix_test::capture_pass(a, 2.0);
    vrix_test::capture_pass(b, 2.0);
}

}  // namespace

TEST(DiskPanels, BusyMap) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    start_screen(fixture("disks-a"), [] { g.show_diskmap = 1; });
    vrix_test::capture_pass(fixture("disks-a"), 2.0);
    // The key sits on the title line and is there before any disk has a figure. Its steps are what
    // the letters expected further down are read against.
    EXPECT_EQ(cells(padmap, 0, 18, 58), "Key: @=90 #=80 X=70 8=60 O=50 0=40 o=30 +=20 -=10 .=5 _=0%");
    EXPECT_EQ(cells(padmap, 2), "Please wait - collecting disk data");
    vrix_test::capture_pass(fixture("disks-b"), 2.0);
    EXPECT_EQ(cells(padmap, 2),
              "Disks=6      0123456789012345678901234567890123456789012345678901234567890123");
    // 75% X, 0% _, 105% @ (sdb), new sdc 0%, dm-0 0%, 5% .
    EXPECT_EQ(cells(padmap, 3), "disk 0 to 63 X_@__.");
    end_screen();

    // 70 disks take two rows; disk 64 is at row 4, column 13
    start_screen(disk_tree(70, 10, 80, 100), [] { g.show_diskmap = 1; });
    // Each disk gains 1100 - 100 = 1000 ms of busy time in 2 seconds, so all are 50% busy and show
    // as O. The first 64 fill one row and the last 6 go on the next, indented by the 13 characters
    // of the row label.
    two_passes(disk_tree(70, 10, 80, 100), disk_tree(70, 20, 80, 1100));
    EXPECT_EQ(cells(padmap, 3), "disk 0 to 63 " + std::string(64, 'O'));
    EXPECT_EQ(cells(padmap, 4), std::string(13, ' ') + "OOOOOO");
    end_screen();
}

TEST(DiskPanels, StatisticsMinimumModeKeepsTotals) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    start_screen(fixture("disks-a"), [] { g.show_disk = 1; });
    vrix_test::capture_pass(fixture("disks-a"), 2.0);
    EXPECT_EQ(cells(paddisk, 0, 12, 15), "/proc/diskstats");
    EXPECT_EQ(cells(paddisk, 0, 31, 14), "mostly in KB/s");
    EXPECT_EQ(cells(paddisk, 0, 50, 27), "Warning:contains duplicates");
    EXPECT_EQ(cells(paddisk, 1),
              "DiskName Busy    Read    Write       Xfers   Size  Peak%  Peak-RW    InFlight");
    EXPECT_EQ(cells(paddisk, 2), "Please wait - collecting disk data");
    // With show_all off, a disk at 0% busy gets no row. sda1 moves data but has no busy time, so
    // it is left out here, yet its 55 transfers still count: 175 + 55 + 50 + 0.5 + 2 = 282.5 a
    // second.
    g.show_all = 0;
    vrix_test::capture_pass(fixture("disks-b"), 2.0);
    EXPECT_EQ(cells(paddisk, 2),
              "sda       75%    300.0    100.0KB/s  175.0   2.3KB   75%     400.0KB/s   3");
    EXPECT_EQ(cells(paddisk, 3),
              "sdb      105%    100.0      0.0KB/s   50.0   2.0KB  105%     100.0KB/s   1");
    EXPECT_EQ(cells(paddisk, 4),
              "volume01   5%      0.5      0.0KB/s    0.5   1.0KB    5%       0.5KB/s   0");
    // the idle disks count in the totals; so does sdc, from its first I/O
    EXPECT_EQ(cells(paddisk, 5), "Totals Read-MB/s=0.5      Writes-MB/s=0.1      Transfers/sec=282.5");
    // back down: the peaks stay until "0"
    g.show_all = 1;
    // Reading the same tree again makes every difference zero, so the rates drop to 0 while the
    // peak columns hold. InFlight stays at 3 because it is a current value and not a difference.
    vrix_test::capture_pass(fixture("disks-b"), 2.0);
    EXPECT_EQ(cells(paddisk, 2),
              "sda        0%      0.0      0.0KB/s    0.0   0.0KB   75%     400.0KB/s   3");
    // The key clears the peaks, and one more unchanged reading then shows them at zero. Without
    // that extra pass the pad would still hold what was drawn before the key.
    apply_keys("0", 1);
    vrix_test::capture_pass(fixture("disks-b"), 2.0);
    EXPECT_EQ(cells(paddisk, 2),
              "sda        0%      0.0      0.0KB/s    0.0   0.0KB    0%       0.0KB/s   3");
    end_screen();
}

TEST(DiskPanels, Graphs) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    start_screen(fixture("disks-a"), [] { g.show_disk = 2; });
    two_passes(fixture("disks-a"), fixture("disks-b"));
    EXPECT_EQ(cells(paddisk, 1),
              "DiskName Busy  Read WriteKB|0          |25         |50          |75       100|");
    // Columns 15 and 20 are where the words Read and Write begin in the heading, and each word has
    // its own colour.
    EXPECT_EQ(pair_at(paddisk, 1, 15), 6);
    EXPECT_EQ(pair_at(paddisk, 1, 20), 3);
    struct Row {
        int row;
        std::string text;
    } rows[] = {
        // 300 KB/s read, 100 written at 75%: 28.1 read cells then the rest of 37.5
        // written, whole cells rounding up; the peak over the last one
        {2, "sda       75%  300.0  100.0|" + std::string(29, 'R') + std::string(8, 'W') + ">" +
                std::string(11, ' ') + "|"},
        // no busy time from this line: said (the peak marker lands on it)
        {3, "sda1       0%  100.0   25.0|>disk busy not available" + std::string(25, ' ') + "|"},
        // above 100%: a full bar under the closing bar, the peak held at 100 over both
        {4, "sdb      105%  100.0    0.0|" + std::string(49, 'R') + ">"},
        // new in this reading: no rate yet
        {5, "sdc        0%    8.0    0.0|>disk busy not available" + std::string(25, ' ') + "|"},
        {6, "dm-0       0%    0.0    0.0|>" + std::string(48, ' ') + "|"},
        {7, "volume01   5%    0.5    0.0|RR>" + std::string(46, ' ') + "|"},
    };
    for (const auto& r : rows) EXPECT_EQ(cells(paddisk, r.row), r.text) << r.row;
    // The bar starts at column 28 and a cell is worth 2%. The 29 read cells of sda run from column
    // 28 to 56, so column 57 is the first write cell and must have the other colour.
    EXPECT_EQ(pair_at(paddisk, 2, 28), 12);
    EXPECT_EQ(pair_at(paddisk, 2, 57), 11);
    end_screen();

    // more than 9999.9 KB/s: megabytes
    start_screen(disk_tree(1, 10, 80, 100), [] { g.show_disk = 2; });
    // 40960000 more sectors are 20480000 KB, or 10240000 KB/s over 2 seconds. Divided by 1024 that
    // is the 10000.0 of the row below, and the heading changes its unit to MB at column 25.
    two_passes(disk_tree(1, 10, 80, 100), disk_tree(1, 20, 40960080, 1100));
    EXPECT_EQ(cells(paddisk, 1, 25, 2), "MB");
    EXPECT_EQ(pair_at(paddisk, 1, 25), 1);
    // the figures run into the bar's first column
    EXPECT_EQ(cells(paddisk, 2, 0, 28), "d0        50% 10000.0    0.|");
    end_screen();
}

TEST(DiskPanels, GroupsWaitThenAverageBusy) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    group_file = vrix_test::temp_dir() + "/groups";
    vrix_test::write_file(group_file, "pair1 d0 d1\npair2 d2 d3\n");
    // Each disk gains 10 reads, 200 sectors and 1000 busy ms in 2 seconds, which is 5 transfers/s,
    // 50 KB/s and 50%. For a pair the transfers and KB/s add up to 10 and 100 while the busy
    // figure is averaged, and the block size is 100 / 10 = 10 KB.
    std::string before = disk_tree(4, 10, 80, 100), after = disk_tree(4, 20, 280, 1100);
    start_screen(before, [] {
        g.dgroup_filename = group_file.c_str();
        g.dgroup_loaded = 1;
        g.show_dgroup = 1;
    });
    vrix_test::capture_pass(before, 2.0);
    EXPECT_EQ(cells(paddg, 0, 0, 16), " Disk-Group-I/O");
    EXPECT_EQ(cells(paddg, 1), " Please wait - collecting disk data");
    vrix_test::capture_pass(after, 2.0);
    EXPECT_EQ(cells(paddg, 1),
              " Name          Disks AvgBusy Read|Write-KB/s  TotalMB/s   xfers/s BlockSizeKB");
    EXPECT_EQ(cells(paddg, 2), " pair1              2  50.0%     100.0|0.0          0.1      10.0   10.0");
    EXPECT_EQ(cells(paddg, 3), " pair2              2  50.0%     100.0|0.0          0.1      10.0   10.0");
    EXPECT_EQ(cells(paddg, 4), " Groups= 2 TOTALS   4  50.0%     200.0|0.0          0.2      20.0");
    end_screen();

    // These flags name no group file, so the panel tells the user how to give one instead of
    // asking for patience, and does so from the first pass.
    start_screen(before, [] { g.show_dgroup = 1; });
    vrix_test::capture_pass(before, 2.0);
    EXPECT_EQ(cells(paddg, 1), " No Disk Groups found use -g groupfile when starting vrix");
    end_screen();
}

TEST(DiskPanels, FiguresFollowTheDiskAndGroupTotalsCountEachDiskOnce) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    group_file = vrix_test::temp_dir() + "/groups";
    // sda in two groups; loop0 idle at start
    vrix_test::write_file(group_file, "g1 sda loop0\ng2 sdb sda\ng3 sdq\n");
    auto run = vrix_test::steady_run();
    // The loader complains on stderr about group members it cannot find at start, such as sdq. The
    // text is swallowed here because the loader's own test checks it.
    testing::internal::CaptureStderr();
    start_screen(vrix_test::steady_tree(0, run[0]), [] {
        g.show_disk = 1;
        g.dgroup_filename = group_file.c_str();
        g.dgroup_loaded = 1;
        g.show_dgroup = 1;
    });
    testing::internal::GetCapturedStderr();
    // The panel is read after step 3, when loop0 has dropped from 90% to 30% busy. Its peak of 90%
    // therefore has to come from step 2 and has to have stayed with loop0 when the list changed.
    for (int step = 1; step <= 3; step++)
        vrix_test::capture_pass(vrix_test::steady_tree(step, run[step]), 2.0);
    // loop0 and sdz came before sda in the list: each keeps its own peaks
    // (loop0's from its first I/O), and sdz has no rate in its first reading
    std::vector<std::string> disks;
    // Rows 2 to 5 hold the four disks and row 6 the totals, so an extra or missing disk row shows
    // up as a difference too.
    for (int r = 2; r <= 6; r++) disks.push_back(cells(paddisk, r));
    EXPECT_EQ(disks, (std::vector<std::string>{
                         "loop0     30%    300.0      0.0KB/s    5.0  60.0KB   90%     900.0KB/s   0",
                         "sdz        0%      0.0      0.0KB/s    0.0   0.0KB    0%       0.0KB/s   0",
                         "sda       10%    100.0      0.0KB/s    5.0  20.0KB   10%     100.0KB/s   0",
                         "sdb       20%    200.0      0.0KB/s    5.0  40.0KB   20%     200.0KB/s   0",
                         "Totals Read-MB/s=0.6      Writes-MB/s=0.0      Transfers/sec=15.0"}));
    std::vector<std::string> groups;
    // g1 averages sda's 10% and loop0's 30% to 20%. The totals row takes sda, sdb and loop0 once
    // each, giving (10 + 20 + 30) / 3 = 20% and 100 + 200 + 300 = 600 KB/s, where adding up the
    // group rows would give 700.
    for (int r = 2; r <= 5; r++) groups.push_back(cells(paddg, r));
    EXPECT_EQ(groups, (std::vector<std::string>{
                          " g1                 2  20.0%     400.0|0.0          0.4      10.0   40.0",
                          " g2                 2  15.0%     300.0|0.0          0.3      10.0   30.0",
                          " g3                 0   0.0%       0.0|0.0          0.0       0.0    0.0",
                          // sda once: three disks, 600 KB/s
                          " Groups= 3 TOTALS   3  20.0%     600.0|0.0          0.6      15.0"}));
    end_screen();
}

TEST(VerbosePanel, RatingsAtTheirThresholds) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    // verbose_checks() is called directly with made-up percentages, so this one pad is enough and
    // no run is started.
    padverb = newpad(8, 150);
    g.colour = 1;
    // Each limit is tested on the value itself and just above it. A figure equal to the limit
    // keeps the milder rating: a CPU at 80.0 is OK and at 80.1 a warning, and a disk at 60.0 is a
    // warning and at 60.1 a danger.
    struct Case {
        double cpu, disk;
        const char* cpu_mark;
        int cpu_pair;
        const char* disk_mark;
        int disk_pair;
    } cases[] = {
        {80.0, 40.0, "     OK", 2, "     OK", 2},   {80.1, 40.1, "Warning", 4, "Warning", 4},
        {90.0, 60.0, "Warning", 4, "Warning", 4},   {90.1, 60.1, " DANGER", 1, " DANGER", 1},
    };
    for (const auto& c : cases) {
        verbose_checks(c.cpu, c.disk, "sdq");
        EXPECT_EQ(cells(padverb, 2, 0, 7), c.cpu_mark) << c.cpu;
        EXPECT_EQ(pair_at(padverb, 2, 1), c.cpu_pair) << c.cpu;
        EXPECT_EQ(cells(padverb, 3, 0, 7), c.disk_mark) << c.disk;
        EXPECT_EQ(pair_at(padverb, 3, 1), c.disk_pair) << c.disk;
        // Column 10 lies just after the arrow, so pair 0 there shows that the rating's colour does
        // not run on into the rest of the row.
        EXPECT_EQ(pair_at(padverb, 3, 10), 0);
    }
    delwin(padverb);
    padverb = nullptr;
}

TEST(VerbosePanel, CpuPanelOffAndNoDisks) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    start_screen(fixture("cpu-pair-a"), [] { g.show_verbose = 1; });
    // The flags turn on nothing but the verbose panel, so the CPU figure has to be worked out
    // without the CPU panel asking for it.
    two_passes(fixture("cpu-pair-a"), fixture("cpu-pair-b"));
    EXPECT_EQ(cells(padverb, 0, 0, 14), " Verbose Mode");
    EXPECT_EQ(cells(padverb, 1, 0, 40), " Code    Resource            Stats   Now");
    // 600 busy ticks of 2000
    EXPECT_EQ(cells(padverb, 2, 0, 41), "     OK -> CPU               %busy  30.0%");
    EXPECT_EQ(cells(padverb, 3, 0, 41), "     OK -> Top Disk          %busy   0.0%");
    end_screen();

    // a busy counter that went backwards counts as idle; the busiest disk is named
    start_screen(fixture("disks-b"), [] { g.show_verbose = 1; });
    // The trees are read in reverse order, which makes sdb's busy counter fall. The next pass
    // reads disks-b again, so the same counter rises as usual and its 105% is rated and named.
    two_passes(fixture("disks-b"), fixture("disks-a"));
    EXPECT_EQ(cells(padverb, 3, 0, 41), "     OK -> Top Disk          %busy   0.0%");
    vrix_test::capture_pass(fixture("disks-b"), 2.0);
    EXPECT_EQ(cells(padverb, 3, 0, 41), " DANGER -> Top Disk      sdb %busy 105.0%");
    end_screen();
}
