// Panels redrawn with shorter texts, the pseudo-filesystem check and its key.
#include <gtest/gtest.h>

#include <string>

#include "app/loop.h"
#include "helpers.h"
#include "model/state.h"
#include "offscreen.h"
#include "panel_screen.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "sections/kernel.h"
#include "sections/longterm.h"
#include "sections/pseudo_fs.h"
#include "sections/table.h"

using vrix::g;

// A negative average (more idle time than uptime) is a character longer than
// the next one: none of it may stay behind.
TEST(ScreenPanel, ShorterValueLeavesNoTail) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    std::string a = vrix_test::copy_tree("cpu-pair-a"), b = vrix_test::copy_tree("cpu-pair-b");
    vrix_test::write_file(a + "/proc/uptime", "100.00 900.00\n");       // 4 CPUs: -125 %
    vrix_test::write_file(b + "/proc/uptime", "1260.00 4567.20\n");     // 9.38 %
    vrix_test::fresh_state(a);
    g.cursed = 1;
    g.welcome = 0;
    g.show_kernel = 1;
    vrix::initial_fill();
    g.loop = 0;
    vrix::padker = newpad(5, 150);
    vrix_test::capture_pass(a, 2.0);
    std::string before = vrix_test::cells(vrix::padker, 4);
    ASSERT_EQ(before.substr(before.find("Average")), "Average CPU use=-125.00%");
    vrix_test::capture_pass(b, 2.0);
    std::string after = vrix_test::cells(vrix::padker, 4);
    EXPECT_EQ(after.substr(after.find("Average")), "Average CPU use=  9.38%");
    delwin(vrix::padker);
    vrix::padker = nullptr;
}

TEST(PseudoFilesystem, KernelViewsAreLeftOut) {
    struct Case {
        const char* type;
        bool pseudo;
    } cases[] = {
        {"proc", true},      {"sysfs", true},     {"cgroup", true},   {"cgroup2", true},
        {"devpts", true},    {"tracefs", true},   {"binfmt_misc", true},
        {"binfmt_m", true},  // cut to the 8 characters the mount list keeps
        {"rpc_pipe", true},  {"security", true},  {"hugetlbf", true},
        {"ext4", false},     {"xfs", false},      {"tmpfs", false},   {"devtmpfs", false},
        {"nfs4", false},     {"", false},         {"proc2", false},   {"pro", false},
        {"cgroup22", false},  // 8 characters, but no type begins with them
    };
    for (const Case& c : cases) EXPECT_EQ(vrix::pseudo_filesystem(c.type), c.pseudo) << c.type;
}

TEST(PseudoFilesystem, KeyShowsThemAndHidesThemAgain) {
    vrix_test::fresh_state(vrix_test::fixture("basic"));
    g.cursed = 1;
    EXPECT_EQ(g.show_pseudo, 0);
    EXPECT_EQ(vrix::apply_keys("F", 1), 1);
    EXPECT_EQ(g.show_pseudo, 1);
    EXPECT_EQ(vrix::apply_keys("F", 1), 1);
    EXPECT_EQ(g.show_pseudo, 0);
}

// The long-term graph draws its own title line, 80 columns wide: what the
// waiting panel drew across a wider screen must not stay behind it.
TEST(ScreenPanel, LongTermAfterWaitingLeavesNoRule) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    ASSERT_EQ(resizeterm(30, 120), OK);
    vrix::reset_state();
    g.cursed = 1;
    WINDOW* pad = newpad(22, 150);
    vrix::wait_panel(pad, "CPU Long-Term");
    vrix::plot_snap(pad, vrix::snap_figures());
    EXPECT_EQ(vrix_test::cells(pad, 0),
              " CPU +-------------------------------------------------------------------------+");
    delwin(pad);
}
