// The Pressure Stall panel in a real terminal, at 80x24 and 160x50.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_screen.h"

using namespace vrix_test;

namespace {

struct Size {
    int cols, rows;
};
// Each test below goes through both sizes itself, and its messages carry the width to tell which
// one failed.
const Size sizes[] = {{80, 24}, {160, 50}};

// The height goes in through panel_run, the width is set on the run afterwards; both must be
// settled before a Tmux is started from it.
TmuxRun sized(const std::string& root, Size z) {
    TmuxRun run = panel_run(root, "S", z.rows);
    run.cols = z.cols;
    return run;
}

}  // namespace

// A stall share needs two readings, so the first screen has "-" in those columns and the second
// has figures wherever the counters moved forward.
TEST(PsiScreen, AveragesThenTheShareOfEachInterval) {
    for (Size z : sizes) {
        // A new copy for each size, since the test overwrites the pressure files and the next size
        // must begin from the first reading again.
        std::string root = copy_tree("psi-a");
        Tmux t(sized(root, z));
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.wait_for("Pressure Stall")) << t.screen_text();
        ASSERT_TRUE(t.wait_for("avg300")) << t.screen_text();
        auto s = t.screen();
        EXPECT_EQ(pad_text(s, 1, 0, 0, 17), " Pressure Stall -") << z.cols;
        // no earlier reading yet: the kernel's averages only
        const char* const first[] = {
            "        ------------- some -------------   ------------- full -------------",
            "           avg10   avg60  avg300  stall%      avg10   avg60  avg300  stall%",
            "cpu         1.50    0.75    0.20       -       0.00    0.00    0.00       -",
            "memory      0.00    0.10    0.05       -       0.00    0.04    0.01       -",
            "io         12.34    8.01    3.50       -      10.00    6.50    2.75       -",
            "avgN: the kernel's average over N seconds   stall%: share of this interval",
        };
        // Row 0 is the title, so row r is compared with first[r - 1].
        for (int r = 1; r <= 6; r++)
            EXPECT_EQ(pad_text(s, 1, r, 1, 77), first[r - 1]) << z.cols << " row " << r;

        // All three files are replaced before the key, or the pass could mix old and new readings.
        for (const char* f : {"pressure/cpu", "pressure/memory", "pressure/io"})
            take_file(root, "psi-b", f);
        t.type(" ");
        // memory some did not move (0.00), memory full went back (no figure)
        const std::string memory =
            "memory      0.00    0.09    0.05    0.00       0.00    0.03    0.01       -";
        // The memory row is the one that can be awaited whole, as none of its fields depends on
        // how long the interval was. Its avg60 goes from 0.10 to 0.09, so the first screen cannot
        // match.
        ASSERT_TRUE(t.wait_until([&](const std::vector<std::string>& l) {
            return pad_text(l, 1, 4, 1, 77) == memory;
        })) << t.screen_text();
        s = t.screen();
        // cpu and io moved over the run's own interval (the time between two
        // keys): a figure is there, whatever it is
        std::string cpu = pad_text(s, 1, 3, 1, 77), io = pad_text(s, 1, 5, 1, 77);
        // The first 32 characters hold the label and the three averages, which come straight from
        // the file.
        EXPECT_EQ(cpu.substr(0, 32), "cpu        24.90    5.10    1.20") << z.cols;
        EXPECT_EQ(io.substr(0, 32), "io         60.12   20.00    6.00") << z.cols;
        // The next 8 characters are the stall% field of the some half; only the lone dash is ruled
        // out.
        EXPECT_NE(cpu.substr(32, 8), "       -") << cpu;
        EXPECT_NE(io.substr(32, 8), "       -") << io;
    }
}

// Two degrees of absence: a cpu row without its full half keeps its some averages and shows dashes
// for the rest, while a system without the directory gets a message in place of the table.
TEST(PsiScreen, OldKernelAndMissingFiles) {
    for (Size z : sizes) {
        std::string root = copy_tree("psi-old");
        Tmux t(sized(root, z));
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.wait_for("avg300")) << t.screen_text();
        auto s = t.screen();
        EXPECT_EQ(pad_text(s, 1, 3, 1, 77),
                  "cpu         3.00    2.00    1.00       -          -       -       -       -")
            << z.cols;

        // A second root and terminal, as the first still runs until the end of this loop pass.
        std::string none = copy_tree("psi-none");
        Tmux n(sized(none, z));
        ASSERT_TRUE(n.started());
        ASSERT_TRUE(n.wait_for("not available")) << n.screen_text();
        s = n.screen();
        EXPECT_EQ(pad_text(s, 1, 1, 1, 77),
                  "pressure stall information not available (no /proc/pressure)")
            << z.cols;
        // The rule sits right under the message, so no empty table rows are left in between.
        EXPECT_EQ(pad_text(s, 1, 2, 0, 3), "---") << z.cols;  // the closing rule
    }
}
