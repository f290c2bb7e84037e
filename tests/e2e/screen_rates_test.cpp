// A rate panel switched back on: its last reading is from a pass long gone, so
// the first refresh waits and the peaks keep what they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_screen.h"

using namespace vrix_test;

namespace {

const char* const waiting = "Please wait - information being collected";

// The file under proc/ with `from` replaced by `to`.
void jump(const std::string& root, const char* file, const char* from, const char* to) {
    std::string text = read_file(root + "/proc/" + file);
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << file << ": " << from;
    write_file(root + "/proc/" + file, text.replace(at, std::string(from).size(), to));
}

struct Case {
    const char* key;
    const char* title;
    const char* file;
    const char* from;  // the counters jump while the panel is off
    const char* to;
    int row;           // the pad row that shows the rate and the peak
    const char* after; // that row on the refresh after the waiting one
};

}  // namespace

TEST(ScreenRates, BackOnWaitsOneRefreshAndKeepsThePeaks) {
    const Case cases[] = {
        {"n", "Network I/O", "net/dev", "    3267      29", "327603267   30029", 2,
         "      lo     0.0     0.0       0.0      0.0     0.0    0.0        0.0     0.0"},
        {"k", "Kernel Stats", "stat", "ctxt 987654", "ctxt 99987654", 2,
         " ContextSwitch       0.0    1 mins  0.18    Uptime Days=  0 Hours= 0 Mins= 7"},
        {"D", "Disk I/O", "diskstats", "sda 1000 10 8000 500 200", "sda 9000 10 99998000 500 200",
         2, "sda        0%      0.0      0.0KB/s    0.0   0.0KB    0%       0.0KB/s   2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string root = copy_tree("screen-rates");
        Tmux t(panel_run(root, c.key, 30));
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.wait_for(c.title)) << t.screen_text();
        t.type(c.key);
        ASSERT_TRUE(t.wait_gone(c.title)) << t.screen_text();
        jump(root, c.file, c.from, c.to);
        t.type(c.key);
        ASSERT_TRUE(t.wait_for(waiting)) << t.screen_text();
        auto s = t.screen();
        EXPECT_EQ(pad_text(s, 1, 0, 0, 3 + strlen(c.title)), " " + std::string(c.title) + " -");
        EXPECT_EQ(pad_text(s, 1, 1, 0, 78), " " + std::string(waiting));
        t.type(" ");
        ASSERT_TRUE(t.wait_gone(waiting)) << t.screen_text();
        s = t.screen();
        EXPECT_EQ(pad_text(s, 1, c.row, 0, 78), c.after) << t.screen_text();
    }
}

// A panel first switched on mid-run waits once: the table's wait stands for its
// own first-drawing wait.
TEST(ScreenRates, FirstOnMidRunWaitsOnce) {
    std::string root = copy_tree("screen-rates");
    Tmux t(panel_run(root, "m", 30));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Memory")) << t.screen_text();
    t.type("c");
    ASSERT_TRUE(t.wait_for(waiting)) << t.screen_text();
    t.type(" ");
    ASSERT_TRUE(t.wait_gone(waiting)) << t.screen_text();
    ASSERT_TRUE(t.wait_for("Avg")) << t.screen_text();
    EXPECT_EQ(t.screen_text().find("Please wait gathering data"), std::string::npos)
        << t.screen_text();
}
