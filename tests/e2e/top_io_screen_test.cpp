// Form 5 of the Top Processes panel in a real terminal: read and write KB/s
// from the processes' io files, over two readings.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "panel_screen.h"

using namespace vrix_test;

TEST(TopIoScreen, RatesAt80x24And160x50) {
    for (int cols : {80, 160}) {
        SCOPED_TRACE(cols);
        std::string root = copy_tree("pio-a");
        TmuxRun run = panel_run(root, "5", cols == 80 ? 24 : 50);
        run.cols = cols;
        Tmux t(run);
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.wait_for("Please wait - information being collected")) << t.screen_text();
        t.type(" ");
        ASSERT_TRUE(t.wait_for("Procs=4 mode=5")) << t.screen_text();
        ASSERT_TRUE(t.wait_gone("Please wait")) << t.screen_text();
        // the first reading of the io files: no rates yet
        EXPECT_NE(line_with(t.screen(), "      42   0.0         -         - my prog"), "")
            << t.screen_text();
        std::filesystem::copy(fixture("pio-b"), root,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        t.type(" ");
        // Passes started by a key: the interval is short and not fixed, so
        // the figures are checked by their shape.
        ASSERT_TRUE(t.wait_for("Procs=5 mode=5")) << t.screen_text();
        auto s = t.screen();
        EXPECT_NE(line_with(s, "     PID  %CPU      Read     Write Command"), "") << t.screen_text();
        EXPECT_NE(line_with(s, "          Used      KB/s      KB/s"), "") << t.screen_text();
        size_t at = 0;
        while (at < s.size() && s[at].find("Used      KB/s") == std::string::npos) at++;
        ASSERT_LT(at + 4, s.size()) << t.screen_text();
        // the busiest by I/O first, right under the headings; a write
        // counter that went back has no rate; neither file: no rates
        const char* const want[] = {
            R"(\|      42 [ 0-9.]{5} [ 0-9.]{9} [ 0-9.]{9} my prog +\|)",
            R"(\|       1   0\.0       0\.0       0\.0 init +\|)",
            R"(\|      77 [ 0-9.]{5}       0\.0         - evil\) R 1 1 +\|)",
            R"(\|     500   0\.0         -         - idler,x +\|)",
        };
        for (size_t i = 0; i < 4; i++)
            EXPECT_TRUE(std::regex_match(s[at + 1 + i], std::regex(want[i])))
                << s[at + 1 + i] << "\n" << t.screen_text();
        t.type("q");
        EXPECT_EQ(t.wait_exit(), 0);
    }
}
