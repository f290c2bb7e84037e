// Replay (-i FILE) of the Pressure Stall panel: its figures are the PSI rows'.
#include <gtest/gtest.h>

#include <string>

#include "panel_screen.h"
#include "tmux.h"

using namespace vrix_test;

namespace {

// The golden directory is a sibling of the fixtures, hence the step up.
const std::string psi_a = std::string(VRIX_FIXTURES) + "/../golden/psi-a.vrix";

// The PSI rows of psi-a as the panel shows them; an empty field is "-".
const char* const shown[3][3] = {
    {"cpu         1.50    0.75    0.20       -       0.00    0.00    0.00       -",
     "memory      0.00    0.10    0.05       -       0.00    0.04    0.01       -",
     "io         12.34    8.01    3.50       -      10.00    6.50    2.75       -"},
    {"cpu        24.90    5.10    1.20   25.00       4.80    1.00    0.22    5.00",
     "memory      0.00    0.09    0.05    0.00       0.00    0.03    0.01       -",
     "io         60.12   20.00    6.00   61.73      49.99   15.25    4.50   50.00"},
    {"cpu         1.50    0.75    0.20       -       0.00    0.00    0.00       -",
     "memory      0.00    0.10    0.05    0.00       0.00    0.04    0.01    3.33",
     "io         12.34    8.01    3.50       -      10.00    6.50    2.75       -"},
};

class PsiReplay : public ::testing::TestWithParam<size_case> {};

// The replay starts with no panel, and S is typed only once the first snapshot is on screen. The
// panel then stays open while the snapshots are stepped through.
TEST_P(PsiReplay, EachSnapshotShowsItsRow) {
    Tmux t(replay_run(psi_a, "", GetParam().cols, GetParam().rows));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("T0001 14:05:33")) << t.screen_text();
    t.type("S");
    ASSERT_TRUE(t.wait_for("Pressure Stall")) << t.screen_text();
    // The first snapshot is already shown, so the step key is left out for n = 0.
    for (int n = 0; n < 3; n++) {
        if (n) t.type(">");
        // The stamp must be waited for before the rows: the cpu and io rows of the first and third
        // snapshots are the same, and only memory's last field, 3.33, tells them apart.
        ASSERT_TRUE(t.wait_for("T000" + std::to_string(n + 1))) << t.screen_text();
        for (const char* line : shown[n]) ASSERT_TRUE(t.wait_for(line)) << n << t.screen_text();
    }
    // Leaving by the key must end the replay with status 0.
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

// The rows must read the same on a small and on a large terminal.
INSTANTIATE_TEST_SUITE_P(Sizes, PsiReplay,
                         ::testing::Values(size_case{80, 24}, size_case{160, 50}));

}  // namespace
