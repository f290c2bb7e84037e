// The Top Processes panel in a real terminal: the wait message, the forms by
// key, and "u" showing the command lines from the processes' cmdline files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "panel_screen.h"

using namespace vrix_test;

TEST(TopScreen, FormsByKey) {
    std::string root = copy_tree("procs-a");
    TmuxRun run = panel_run(root, "t");
    Tmux t(run);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Please wait - information being collected")) << t.screen_text();

    std::filesystem::copy(fixture("procs-b"), root,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    t.type(" ");
    ASSERT_TRUE(t.wait_for("Procs=5 mode=3")) << t.screen_text();
    ASSERT_TRUE(t.wait_gone("Please wait")) << t.screen_text();
    auto s = t.screen();
    EXPECT_NE(line_with(s, "  PID    %CPU  Size   Res   Res"), "") << t.screen_text();
    // the busiest process first, right under the headings
    size_t at = 0;
    while (at < s.size() && s[at].find("Used    KB   Set  Text") == std::string::npos) at++;
    ASSERT_LT(at + 1, s.size()) << t.screen_text();
    EXPECT_NE(s[at + 1].find("      42 "), std::string::npos) << t.screen_text();
    EXPECT_NE(s[at + 1].find(" 1200 "), std::string::npos) << t.screen_text();
    EXPECT_EQ(line_with(s, "newcomer"), "") << t.screen_text();

    t.type("1");
    ASSERT_TRUE(t.wait_for("proc-Flag Command")) << t.screen_text();
    EXPECT_NE(line_with(t.screen(), "Sleeping  0x00400100   init").find("   none "),
              std::string::npos)
        << t.screen_text();

    t.type("u");
    ASSERT_TRUE(t.wait_for("/opt/my prog --serve a,-b   c")) << t.screen_text();
    EXPECT_NE(line_with(t.screen(), "ResSize    Command"), "") << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}
