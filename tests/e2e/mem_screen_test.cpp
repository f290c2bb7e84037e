// The Memory Stats and Large (Huge) Page Stats panels in a real terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_screen.h"

using namespace vrix_test;

// Shows one root twice: first with a meminfo that has no High and Low lines and with AMS on, then
// with an older meminfo and AMS off. The same panel must take both layouts within one run, so
// nothing from the first reading may linger in the second.
TEST(MemScreen, CurrentKernelThenOldKernelWithAms) {
    std::string root = copy_tree("ams-a");
    Tmux t(panel_run(root, "m"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Memory Stats")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("AMS id=")) << t.screen_text();
    auto s = t.screen();
    const int top = 1;
    EXPECT_EQ(pad_text(s, top, 0, 0, 15), " Memory Stats -");
    EXPECT_EQ(pad_text(s, top, 1, 1, 77), "               RAM     High      Low     Swap");
    // no High and Low lines: -1 KB is -0.0 MB and -1 of -1 is 100% free
    EXPECT_EQ(pad_text(s, top, 2, 1, 77), "Total MB     24102.2     -0.0     -0.0      0.0");
    // The percent row below is free over total for each column: 22992.9 of 24102.2 gives 95.4%.
    // Swap has a total of 0.0 and must show 0.0%, not the result of a division by zero.
    EXPECT_EQ(pad_text(s, top, 3, 1, 77), "Free  MB     22992.9     -0.0     -0.0      0.0");
    EXPECT_EQ(pad_text(s, top, 4, 1, 77), "Free Percent    95.4%   100.0%   100.0%     0.0%");
    EXPECT_EQ(pad_text(s, top, 5, 1, 77), "            MB                  MB                  MB");
    EXPECT_EQ(pad_text(s, top, 6, 1, 77), "                     Cached=   419.7     Active=   205.8");
    EXPECT_EQ(pad_text(s, top, 7, 1, 77), "Buffers=     2.3 Swapcached=     0.0  Inactive =   695.8");
    EXPECT_EQ(pad_text(s, top, 8, 1, 77), "Dirty  =   109.6 Writeback =     0.0  Mapped   =    50.2");
    EXPECT_EQ(pad_text(s, top, 9, 1, 77), "Slab   =    61.5 Commit_AS =   652.6 PageTables=     5.5");
    std::string ams = pad_text(s, top, 10, 1, 77);
    // Only the start of the row and the pool size are compared; the text between hpi= and (sec) is
    // left open.
    EXPECT_EQ(ams.rfind("AMS id=3 Weight=128 pmem=8192MB hpi=", 0), 0u) << ams;
    EXPECT_NE(ams.find("(sec) Pool=16384MB"), std::string::npos) << ams;

    // Both files have to be in place before the key, because the pass it starts reads them
    // together.
    take_file(root, "mem-old", "meminfo");
    take_file(root, "ams-off", "ppc64/lparcfg");
    t.type(" ");
    // The first screen has AMS id= on this row, so this text can only come from the new pass.
    ASSERT_TRUE(t.wait_for("AMS is not active")) << t.screen_text();
    s = t.screen();
    EXPECT_EQ(pad_text(s, top, 2, 1, 77), "Total MB      1010.2    127.9    882.3   2048.0");
    // High and Low now have real figures: 127.9 and 882.3 add up to the total of 1010.2, and 207.2
    // free of 882.3 low gives 23.5%.
    EXPECT_EQ(pad_text(s, top, 3, 1, 77), "Free  MB       207.5      0.2    207.2   2048.0");
    EXPECT_EQ(pad_text(s, top, 4, 1, 77), "Free Percent    20.5%     0.2%    23.5%   100.0%");
    EXPECT_EQ(pad_text(s, top, 10, 1, 17), "AMS is not active");
}

// The peak lives in the running program and not in meminfo, so all three readings must come from
// one session.
TEST(MemScreen, HugePagesAndTheirPeak) {
    std::string root = copy_tree("mem-current-a");
    Tmux t(panel_run(root, "L"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("There are no Huge Pages")) << t.screen_text();
    auto s = t.screen();
    EXPECT_EQ(pad_text(s, 1, 0, 0, 26), " Large (Huge) Page Stats -");
    EXPECT_EQ(pad_text(s, 1, 2, 1, 77), " - see /proc/meminfo");

    take_file(root, "mem-current-b", "meminfo");
    t.type(" ");
    ASSERT_TRUE(t.wait_for("Total Pages=")) << t.screen_text();
    s = t.screen();
    EXPECT_EQ(pad_text(s, 1, 1, 1, 77), "Total Pages=     64   100.0%   Huge Page Size =2048 KB");
    // Used is not read but worked out: 64 total less 16 free is 48, or 75.0%.
    EXPECT_EQ(pad_text(s, 1, 2, 1, 77), "Used  Pages=     48    75.0%   Used Pages Peak=48");
    EXPECT_EQ(pad_text(s, 1, 3, 1, 77), "Free  Pages=     16    25.0%");

    // fewer pages in use: the peak stays
    std::string text = read_file(fixture("mem-current-b") + "/proc/meminfo");
    // Both strings are 24 characters long, so the columns of the line stay as they were. If the
    // fixture lost this line, find would give npos and replace would throw, which fails the test.
    text.replace(text.find("HugePages_Free:       16"), 24, "HugePages_Free:       40");
    write_file(root + "/proc/meminfo", text);
    t.type(" ");
    ASSERT_TRUE(t.wait_for("Used  Pages=     24")) << t.screen_text();
    s = t.screen();
    // 64 less 40 is 24 used, 37.5%, while the peak keeps the 48 of the pass before.
    EXPECT_EQ(pad_text(s, 1, 2, 1, 77), "Used  Pages=     24    37.5%   Used Pages Peak=48");
    EXPECT_EQ(pad_text(s, 1, 3, 1, 77), "Free  Pages=     40    62.5%");
}
