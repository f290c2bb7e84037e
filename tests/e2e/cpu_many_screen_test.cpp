// The CPU panel of 64, 512 and 1,536 CPUs (SMT8) in a real terminal: the form
// chosen at 80x24 and 160x50, alone and with other panels below it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "helpers.h"
#include "panel_screen.h"
#include "tmux.h"
#include "unit/cpu_trees.h"

using namespace vrix_test;

namespace {

struct form_case {
    int cpus, cols, rows;
    const char* keys;
    const char* heading;  // the form's line, row 4 of the panel
};

const form_case cases[] = {
    {64, 80, 24, "c", "--- 64 CPUs, 4 columns"},
    {512, 80, 24, "c", "--- 64 cores (named by first CPU) averaged, 8 columns"},
    {1536, 80, 24, "c", "--- 16 chips averaged, 2 columns"},
    {64, 80, 24, "cm", "--- 64 CPUs, 8 columns"},
    {512, 80, 24, "cm", "--- 6 chips averaged, 4 columns"},
    {1536, 80, 24, "cm", "--- 16 chips averaged, 4 columns"},
    {64, 160, 50, "c", "--- 64 CPUs, 2 columns"},
    {512, 160, 50, "c", "--- 64 cores (named by first CPU) averaged, 2 columns"},
    {1536, 160, 50, "c", "--- 192 cores (named by first CPU) averaged, 8 columns"},
    {64, 160, 50, "cmk", "--- 64 CPUs, 8 columns"},
    {512, 160, 50, "cmk", "--- 6 chips averaged, 2 columns"},
    {1536, 160, 50, "cmk", "--- 16 chips averaged, 4 columns"},
};

}  // namespace

TEST(CpuManyScreen, FormChosenBySizeAndPanels) {
    for (const form_case& c : cases) {
        std::string what = std::to_string(c.cpus) + " CPUs " + std::to_string(c.cols) + "x" +
                           std::to_string(c.rows) + " " + c.keys;
        std::string root = many_cpu_tree(c.cpus);
        TmuxRun run = panel_run(root, c.keys, c.rows);
        run.cols = c.cols;
        Tmux t(run);
        ASSERT_TRUE(t.started()) << what;
        EXPECT_TRUE(t.wait_for(c.heading)) << what << "\n" << t.screen_text();
        auto s = t.screen();
        EXPECT_EQ(pad_text(s, 1, 4, 0, strlen(c.heading)), c.heading) << what;
        EXPECT_EQ(pad_text(s, 1, 3, 0, 3), "Avg") << what;
        t.type("q");
        EXPECT_EQ(t.wait_exit(), 0) << what;
        std::filesystem::remove_all(root);
    }
}

// 1,536 CPUs at 160x50 with memory and kernel on: the CPU panel keeps to a
// third of the rows and the other panels are shown below it, nothing cut.
TEST(CpuManyScreen, OtherPanelsStayOnTheScreen) {
    std::string root = many_cpu_tree(1536);
    TmuxRun run = panel_run(root, "cmk", 50);
    run.cols = 160;
    Tmux t(run);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Kernel Stats")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("Memory Stats")) << t.screen_text();
    write_file(root + "/proc/stat", many_cpu_stat(1536, 1));
    t.type(" ");
    ASSERT_TRUE(t.wait_for("  58|UUUU")) << t.screen_text();
    auto s = t.screen();
    EXPECT_EQ(t.screen_text().find("Some Statistics may not be shown"), std::string::npos)
        << t.screen_text();
    // The panel's 14 rows end with its closing rule on row 14; memory follows.
    EXPECT_EQ(pad_text(s, 1, 13, 0, 28), "---------------------------+");
    EXPECT_NE(s[15].find("Memory Stats"), std::string::npos) << t.screen_text();
    t.type("e");  // one row per CPU, asked for: the panel takes the screen
    ASSERT_TRUE(t.wait_for("Some Statistics may not be shown")) << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
    std::filesystem::remove_all(root);
}
