// Missing, empty and garbled kernel files: every section copes, the run goes on.
#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "tmux.h"

using namespace vrix_test;

// Four runs in all, two trees times two modes. Each asks for three snapshots with -s 0, so finding
// exactly one T0003 time row shows that the run got through to its last snapshot and did not
// repeat it.
TEST(BadInput, CaptureOverEmptyAndGarbledTreesRunsToTheEnd) {
    for (std::string tree : {"empty", "garbled"}) {
        for (std::string mode : {"-F", "-RF"}) {
            std::string dir = temp_dir();
            auto r = run_vrix({"-N", mode, "out", "-s", "0", "-c", "3"},
                              {"VRIX_ROOT=" + fixture(tree), "VRIXDEBUG=1"}, dir);
            EXPECT_EQ(r.status, 0) << tree << " " << mode << "\n" << r.err;
            std::string text = read_file(dir + "/out");
            // Only the plain capture writes ZZZZ rows, so the -RF run is judged by its exit
            // status, a non-empty file and a whole last line.
            if (mode == "-F") {
                EXPECT_EQ(rows_with(text, "ZZZZ,T0003,").size(), 1u) << tree;
            }
            // back() on an empty string is undefined, so this has to stop the test first.
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '\n');
        }
    }
}

TEST(BadInput, EveryPanelOverGarbledTreeKeepsDrawing) {
    TmuxRun run;
    run.cols = 160;
    run.rows = 60;
    run.args = {"-s", "1"};
    run.env = {"VRIX_ROOT=" + fixture("garbled"), "VRIX=cpmLVkN"};
    Tmux t(run);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Kernel Stats")) << t.screen_text();
    auto before = t.screen();
    ASSERT_TRUE(t.wait_change(before, 5000)) << t.screen_text();  // passes go on
    t.type("rlZ0N");
    EXPECT_TRUE(t.wait_for("Linux and Processor Details")) << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0) << t.screen_text();
}
