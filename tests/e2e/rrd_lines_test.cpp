// The network and filesystem rrd lines as rrdtool itself takes them, into
// databases made for their columns.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "model/state.h"
#include "panel_screen.h"
#include "sections/jfs.h"

using namespace vrix_test;

namespace {

// Runs cmd in dir, its output added to dir/log (or into `into`).
int sh(const std::string& dir, const std::string& cmd, const char* into = "log") {
    std::string line = "cd '" + dir + "' && " + cmd + " >>" + into + " 2>>log";
    return std::system(line.c_str());
}

}  // namespace

TEST(RrdLines, NetworkAndFilesystemLinesAreTakenByRrdtool) {
    std::string root = copy_tree("net-a");
    mkdir((root + "/etc").c_str(), 0755);
    write_file(root + "/etc/mtab", read_file(fixture("jfs-mixed") + "/etc/mtab"));
    start_capture(root, [] {
        vrix::g.show_net = vrix::g.show_jfs = 1;
        vrix::g.show_rrd = 1;
        vrix::g.show_aaa = 0;
    });
    // "/tmp" cannot say its size: an unknown value
    vrix::set_jfs_statfs([](const vrix::jfs& e, vrix::jfs_space& s) {
        s = {4096, 1000, 250, 200};
        return e.name != "/tmp";
    });
    take_file(root, "net-b", "net/dev");
    CaptureBuffer out;
    capture_pass(root, 2.0);
    std::vector<std::string> lines = rows_with(out.text(), "rrdtool update ");
    ASSERT_EQ(lines.size(), 3u) << out.text();

    std::string dir = temp_dir();
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string rrdtool, update, file, data;
        words >> rrdtool >> update >> file >> data;
        std::string when = data.substr(0, data.find(':'));
        std::string values = data.substr(data.find(':') + 1);
        std::string create = "rrdtool create " + file + " --start " +
                             std::to_string(std::stoll(when) - 10) + " --step 300";
        int n = 1;
        for (char c : values) n += c == ':';
        for (int i = 0; i < n; i++) create += " DS:v" + std::to_string(i) + ":GAUGE:600:U:U";
        create += " RRA:AVERAGE:0.5:1:10";
        ASSERT_EQ(sh(dir, create), 0) << create << "\n" << read_file(dir + "/log");
        EXPECT_EQ(sh(dir, line), 0) << line << "\n" << read_file(dir + "/log");
        // what rrdtool keeps as the last values is what the line gave
        ASSERT_EQ(sh(dir, "rrdtool lastupdate " + file + " | tail -n 1", "last"), 0);
        std::string shown = values;
        for (char& c : shown)
            if (c == ':') c = ' ';
        EXPECT_EQ(read_file(dir + "/last"), when + ": " + shown + "\n") << line;
        write_file(dir + "/last", "");
    }
    EXPECT_NE(lines[2].find(":U:"), std::string::npos) << lines[2];
}
