// The disk panels and verbose mode in a real terminal, switched by their keys.
// The readings do not change between passes, so every figure is 0 whatever
// the time between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "panel_screen.h"

using namespace vrix_test;

namespace {
int row_of(const std::vector<std::string>& s, const std::string& text) {
    for (size_t r = 0; r < s.size(); r++)
        if (s[r].find(text) != std::string::npos) return static_cast<int>(r);
    return -1;
}
}  // namespace

TEST(DiskScreen, MapStatisticsGraphsAndVerbose) {
    std::string root = copy_tree("disks-a");
    Tmux t(panel_run(root, "voD"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Please wait - collecting disk data")) << t.screen_text();
    t.type(" ");
    ASSERT_TRUE(t.wait_for("Disks=5")) << t.screen_text();
    auto s = t.screen();
    // the verbose pad over rows 1 to 6, the panels below it
    EXPECT_EQ(pad_text(s, 1, 0, 0, 14), " Verbose Mode");
    EXPECT_EQ(pad_text(s, 1, 2, 0, 41), "     OK -> CPU               %busy   0.0%");
    EXPECT_EQ(pad_text(s, 1, 3, 0, 41), "     OK -> Top Disk          %busy   0.0%");
    int map = row_of(s, "Disk %Busy Map");
    ASSERT_EQ(map, 7) << t.screen_text();
    EXPECT_EQ(pad_text(s, map, 3, 0, 40), "disk 0 to 63 _____");
    int io = row_of(s, "Disk I/O");
    ASSERT_EQ(io, map + 4) << t.screen_text();
    EXPECT_EQ(pad_text(s, io, 2, 0, 77),
              "sda        0%      0.0      0.0KB/s    0.0   0.0KB    0%       0.0KB/s   2");
    EXPECT_EQ(pad_text(s, io, 6, 0, 77),
              "volume01   0%      0.0      0.0KB/s    0.0   0.0KB    0%       0.0KB/s   0");
    EXPECT_EQ(pad_text(s, io, 7, 0, 41), "Totals Read-MB/s=0.0      Writes-MB/s=0.0");

    // graphs; then minimum mode hides every idle disk but keeps the totals
    t.type("d");
    ASSERT_TRUE(t.wait_for("KB|0          |25")) << t.screen_text();
    s = t.screen();
    io = row_of(s, "Disk I/O");
    EXPECT_EQ(pad_text(s, io, 3, 0, 78),
              "sda1       0%    0.0    0.0|>disk busy not available                         |");
    t.type(".");
    ASSERT_TRUE(t.wait_until([](const std::vector<std::string>& sc) {
        int r = row_of(sc, "Disk I/O");
        return r > 0 && pad_text(sc, r, 2, 0, 6) == "Totals";
    })) << t.screen_text();

    // the group panel without a group file
    t.type("g");
    ASSERT_TRUE(t.wait_for("No Disk Groups found use -g groupfile when starting vrix"))
        << t.screen_text();
}

// The disk rrd lines of a -R capture, fed to the real tool: each database
// is made with one source per value the first line of its file carries.
TEST(DiskRrd, LinesAreAcceptedByRrdtool) {
    std::string dir = temp_dir();
    auto r = run_vrix({"-R", "-F", "out.rrd", "-s", "1", "-c", "3"},
                      {"VRIX_ROOT=" + fixture("disks-b"), "VRIXDEBUG=1"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string script = "set -e\ncd " + dir + "\n";
    std::vector<std::string> made;
    int lines = 0;
    for (const auto& l : lines_of(read_file(dir + "/out.rrd"))) {
        if (l.rfind("rrdtool update disk", 0) != 0) continue;
        std::string file = l.substr(15, l.find(' ', 15) - 15);
        std::string values = l.substr(l.find(' ', 15) + 1);
        long when = std::stol(values);
        if (std::find(made.begin(), made.end(), file) == made.end()) {
            made.push_back(file);
            script += "rrdtool create " + file + " --step 1 --start " + std::to_string(when - 10);
            size_t n = static_cast<size_t>(std::count(values.begin(), values.end(), ':'));
            for (size_t k = 0; k < n; k++)
                script += " DS:d" + std::to_string(k) + ":GAUGE:5:U:U";
            script += " RRA:AVERAGE:0.5:1:10\n";
        }
        script += l + "\n";
        lines++;
    }
    EXPECT_EQ(made.size(), 5u);
    EXPECT_EQ(lines, 15);
    write_file(dir + "/feed.sh", script);
    std::string cmd = "sh " + dir + "/feed.sh > " + dir + "/feed.out 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0) << read_file(dir + "/feed.out") << script;
}
