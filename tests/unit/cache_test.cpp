/*
 * Tests the cache of /proc files: how text is cut into lines, how the kernel's version text is
 * broken up, and how a file is read once per pass. The reading tests follow one path: reset_state,
 * a temporary root with a made-up proc directory, set_root, then proc_read, which fills the global
 * proc entry. A successful read marks read_this_interval, and clearing that flag by hand stands
 * for the next pass. The reset comes first because proc and g are globals that outlive a single
 * test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/loop.h"
#include "capture/capture.h"
#include "model/cache.h"
#include "model/lparcfg.h"
#include "model/state.h"
#include "helpers.h"

using namespace vrix;
using vrix_test::temp_dir;
using vrix_test::write_file;

namespace {

// split_lines works in the buffer it is given, so the text is copied and ended with a zero byte.
// It returns the number of line breaks, not of lines: "a\nb" gives 1 but fills line[0] and
// line[1], hence the loop up to and including n.
std::vector<std::string> split(std::string text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    std::vector<char*> line;
    int n = split_lines(buf.data(), text.size(), line);
    std::vector<std::string> out;
    for (int i = 0; i <= n; i++) out.emplace_back(line[i]);
    return out;
}

// rework_version puts its breaks in by replacing characters, so the length stays the same and
// text.size() still holds for split_lines.
std::vector<std::string> version_lines(std::string text) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    rework_version(buf.data(), text.size());
    std::vector<char*> line;
    int n = split_lines(buf.data(), text.size(), line);
    std::vector<std::string> out;
    for (int i = 0; i <= n; i++) out.emplace_back(line[i]);
    return out;
}

// A fixture root with the given /proc/<name> contents.
std::string root_with(const std::string& name, const std::string& text) {
    // Only the proc directory itself is made, so the name has to be a plain file name without a
    // subdirectory.
    std::string root = temp_dir();
    std::string dir = root + "/proc";
    mkdir(dir.c_str(), 0755);
    write_file(dir + "/" + name, text);
    return root;
}

}  // namespace

TEST(Cache, SplitsLinesAndTabs) {
    using V = std::vector<std::string>;
    struct Case { std::string text; V lines; } cases[] = {
        {"", V{""}},
        {"a\tb\nc\n", V{"a b", "c", ""}},
        {"a\nb", V{"a", "b"}},
        {"\n\n", V{"", "", ""}},
    };
    for (auto& c : cases) EXPECT_EQ(split(c.text), c.lines) << c.text;
}

TEST(Cache, ReworksVersionText) {
    using V = std::vector<std::string>;
    // Two blanks turn into breaks here, the one between the bracketed groups and the one before
    // "#1", which makes three lines.
    EXPECT_EQ(version_lines("Linux version 2.6.18 (root) (tools 4.1) #1 SMP Mon"),
              (V{"Linux version 2.6.18 (root)", "(tools 4.1)", "#1 SMP Mon"}));
    // Only the first ") (" breaks; "#" two before a "1" becomes a break itself.
    EXPECT_EQ(version_lines("L (a) (b) (c) #11 x"), (V{"L (a)", "(b) (c)", "", "11 x"}));
    EXPECT_EQ(version_lines("no breaks here"), (V{"no breaks here"}));
}

TEST(Cache, SecondReadInAPassDoesNoIo) {
    reset_state();
    std::string root = root_with("loadavg", "1 2 3\n");
    set_root(root);
    proc_read(P_LOADAVG);
    ASSERT_EQ(proc[P_LOADAVG].lines, 1);
    // The file changes while the flag is still set, so the next read must keep the single old
    // line: readers within one pass have to agree on the figures.
    write_file(root + "/proc/loadavg", "4 5 6\nmore\n");
    proc_read(P_LOADAVG);
    EXPECT_EQ(proc[P_LOADAVG].lines, 1);
    EXPECT_STREQ(proc[P_LOADAVG].line[0], "1 2 3");
    proc[P_LOADAVG].read_this_interval = 0;  // what the snapshot swap does
    proc_read(P_LOADAVG);
    EXPECT_EQ(proc[P_LOADAVG].lines, 2);
    EXPECT_STREQ(proc[P_LOADAVG].line[0], "4 5 6");
}

TEST(Cache, ReadsFilesLongerThanTheirStartingBuffer) {
    reset_state();
    std::string text;
    // The 6000 lines come to 105,780 bytes, well above the 65,536 asserted below.
    for (int i = 0; i < 6000; i++) text += "counter_" + std::to_string(i) + " " + std::to_string(i) + "\n";
    ASSERT_GT(text.size(), 65536u);
    std::string root = root_with("vmstat", text);
    set_root(root);
    proc_read(P_VMSTAT);
    ASSERT_EQ(proc[P_VMSTAT].lines, 6000);
    EXPECT_STREQ(proc[P_VMSTAT].line[5999], "counter_5999 5999");
    // The text ends in a line break, so one empty entry follows the 6000 counted lines.
    EXPECT_STREQ(proc[P_VMSTAT].line[6000], "");
    // Still whole when read again from the open, rewound stream.
    proc[P_VMSTAT].read_this_interval = 0;
    proc_read(P_VMSTAT);
    EXPECT_EQ(proc[P_VMSTAT].lines, 6000);
}

TEST(Cache, MissingFileKeepsOldLinesAndRecordsError) {
    reset_state();
    g.reread = 1;  // reopen every pass, so removal is seen
    std::string root = root_with("uptime", "10.0 20.0\n");
    set_root(root);
    proc_read(P_UPTIME);
    ASSERT_EQ(proc[P_UPTIME].lines, 1);
    // With reread set no descriptor is kept between reads.
    EXPECT_EQ(proc[P_UPTIME].fd, -1);
    unlink((root + "/proc/uptime").c_str());
    proc[P_UPTIME].read_this_interval = 0;
    proc_read(P_UPTIME);
    // The flag stays 0 after a failed open, which tells the kept old line from one read in this
    // pass.
    EXPECT_EQ(proc[P_UPTIME].read_this_interval, 0);
    EXPECT_STREQ(proc[P_UPTIME].line[0], "10.0 20.0");
    // Named as the kernel names it, not under the root it was read from.
    EXPECT_STREQ(errorstr, "failed to open file /proc/uptime");
}

// Even with zero lines, line[0] must point to an empty string, so that it can be read without
// checking the count first.
TEST(Cache, NeverReadFileHasNoLines) {
    reset_state();
    set_root(temp_dir());
    proc_read(P_NFS);
    EXPECT_EQ(proc[P_NFS].lines, 0);
    EXPECT_STREQ(proc[P_NFS].line[0], "");
}

TEST(ProcCache, NonRegularInputsReadAsMissing) {
    // A FIFO would hang the open and the zero device would never end: both
    // count as a file that is not there.
    reset_state();
    std::string root = temp_dir();
    ASSERT_EQ(mkdir((root + "/proc").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/proc/ppc64").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((root + "/proc/stat").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", (root + "/proc/meminfo").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/proc/ppc64/lparcfg").c_str(), 0644), 0);
    write_file(root + "/proc/uptime", "5.00 9.00\n");
    set_root(root);
    for (int entry : {P_STAT, P_MEMINFO}) {
        // Emptied for each entry, or the message left by the first failure would satisfy the check
        // for the second.
        errorstr[0] = '\0';
        proc_read(entry);
        EXPECT_EQ(proc[entry].lines, 0);
        EXPECT_EQ(proc[entry].read_this_interval, 0);
        EXPECT_EQ(std::string(errorstr).rfind("failed to open file", 0), 0u) << errorstr;
    }
    EXPECT_EQ(proc_lparcfg(), 0);
    // The refused files must not spoil the cache: a regular file under the same root is still
    // read.
    proc_read(P_UPTIME);
    EXPECT_STREQ(cached_line(P_UPTIME, 0), "5.00 9.00");
}
