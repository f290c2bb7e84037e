// The interactive screen in a real terminal (tmux).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"
#include "tmux.h"

using namespace vrix_test;

namespace {

const std::string root = "VRIX_ROOT=" + fixture("basic");

TEST(Tmux, TypesReadsScreenAndExitStatus) {
    TmuxRun run;
    run.program = "/bin/sh";
    run.args = {"-c", "printf 'cols=%s rows=%s\\n' $(tput cols) $(tput lines); read x; exit 3"};
    run.cols = 90;
    run.rows = 30;
    Tmux t(run);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("cols=")) << t.screen_text();
    EXPECT_EQ(t.screen()[0], "cols=90 rows=30");
    EXPECT_EQ(t.screen().size(), 30u);
    t.type("x");
    t.key("Enter");
    EXPECT_EQ(t.wait_exit(), 3);
}

TEST(Screen, HeaderLineAppears) {
    TmuxRun run;
    run.env = {root};
    Tmux t(run);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Hostname=")) << t.screen_text();
    auto s = t.screen();
    EXPECT_EQ(s[0].substr(0, 5), "+vrix") << t.screen_text();
    EXPECT_EQ(s[1].front(), '|');
}

}  // namespace
