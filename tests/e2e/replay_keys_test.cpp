// Replay in a real terminal: every panel key, a sorted file, a cut one, one
// without processes, and a file still being written, played at its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.h"
#include "panel_screen.h"
#include "tmux.h"

using namespace vrix_test;

namespace {

// Four snapshots, T0001 to T0004, one minute apart from 10:00; the tests below rely on that count
// and spacing.
const std::string full = std::string(VRIX_FIXTURES) + "/captures/full.vrix";
const std::string no_top = std::string(VRIX_FIXTURES) + "/../golden/basic.vrix";

// Reads in binary so that cuts and searches work on the exact bytes. A file that cannot be opened
// gives an empty string, which callers catch by a size or search check.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Owns a file in /tmp and removes it when it goes out of scope. The tests declare it before the
// Tmux, so the terminal is torn down first and the file outlives its reader. A copy would remove
// the file too early.
struct temp_capture {
    std::string path;
    explicit temp_capture(const std::string& text) {
        char name[] = "/tmp/vrix-replay-keys-XXXXXX";
        // mkstemp creates the file and writes the final name into the array, which is why it
        // cannot be a string literal. The descriptor is closed because write() opens the file by
        // path.
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
        write(text, false);
    }
    // Without append the file is emptied first. The stream closes on return, so the text has been
    // handed to the system before the caller goes on.
    void write(const std::string& text, bool append) const {
        std::ofstream out(path, append ? std::ios::app | std::ios::binary : std::ios::binary);
        out << text;
    }
    ~temp_capture() { unlink(path.c_str()); }
};

// Snapshot n lies n - 1 minutes after 10:00, so header_of(3) holds T0003 10:02:00.
std::string header_of(int n) {
    char buf[80];
    snprintf(buf, sizeof buf, "replay  Hostname=blue  T%04d 10:%02d:00 21-DEC-2026", n, n - 1);
    return buf;
}

// The two lines under the line holding `title` say something.
bool body_under(const std::vector<std::string>& lines, const std::string& title) {
    // The bound keeps two lines below the title within the screen. Only the first line with the
    // title counts: if nothing is under it, the answer is false without looking further.
    for (size_t r = 0; r + 2 < lines.size(); r++) {
        if (lines[r].find(title) == std::string::npos) continue;
        // A border or blank line has no letter or digit and does not count. The cast is needed
        // because isalnum is undefined for negative values, which bytes of line-drawing characters
        // can be.
        for (size_t b = r + 1; b <= r + 2; b++)
            for (char c : lines[b])
                if (std::isalnum(static_cast<unsigned char>(c))) return true;
        return false;
    }
    return false;
}

struct key_case {
    char key;
    const char* shows;  // on the panel's top line, figures or not
    // Presses needed after the panel is up until it is gone; with 2, the first of them only
    // changes the view.
    int presses_off = 1;  // NFS takes two views in turn
    // When set, the title alone is enough, and neither the lines under it nor "(null)" are
    // checked.
    bool text_only = false;
};

// Every key that shows a panel; each gives its panel with figures or with
// what the capture does not hold.
const key_case panel_keys[] = {
    {'h', "HELP"}, {'H', "HELP"}, {'?', "HELP"},
    {'r', "Linux and Processor Details"}, {'R', "Linux and Processor Details"},
    {'l', " CPU +---"},
    {'c', "CPU Utilisation"}, {'C', "CPU Utilisation"},
    {'p', "LPAR Stats"},
    {'m', "Memory Stats"}, {'M', "Memory Stats"},
    {'L', "Large (Huge) Page Stats"},
    {'V', "Virtual-Memory"},
    {'k', "Kernel Stats"}, {'K', "Kernel Stats"},
    {'N', "Network Filesystem (NFS)", 2},
    {'n', "Network I/O"},
    {'j', "Filesystems"}, {'J', "Filesystems"},
    {'D', "Disk I/O"}, {'d', "Disk I/O"},
    {'O', "Disk %Busy Map"}, {'o', "Disk %Busy Map"},
    {'g', "Disk-Group-I/O"},
    {'t', "Top Processes"}, {'T', "Top Processes"},
    {'v', "Verbose Mode"},
};

class ReplayKeys : public ::testing::TestWithParam<size_case> {};

// One session takes every key in turn. Each panel must be gone before the next key, because h, H
// and ? share a title and a panel left over would satisfy the next wait.
TEST_P(ReplayKeys, EveryPanelKeyGivesItsPanelOrSaysWhatIsMissing) {
    Tmux t(replay_run(full, "", GetParam().cols, GetParam().rows));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for(header_of(1))) << t.screen_text();
    for (const key_case& c : panel_keys) {
        std::string k(1, c.key);
        t.type(k);
        ASSERT_TRUE(t.wait_until([&](const std::vector<std::string>& l) {
            if (!c.text_only) return body_under(l, c.shows);
            for (const auto& line : l)
                if (line.find(c.shows) != std::string::npos) return true;
            return false;
        })) << "key " << c.key << "\n" << t.screen_text();
        if (!c.text_only) {
            // The C library prints "(null)" for a missing string, a sign that a panel formatted
            // something the capture lacks.
            EXPECT_EQ(t.screen_text().find("(null)"), std::string::npos) << "key " << c.key;
        }
        for (int i = 0; i < c.presses_off; i++) t.type(k);  // off again
        ASSERT_TRUE(t.wait_gone(c.shows)) << "key " << c.key << "\n" << t.screen_text();
        // A title that is gone does not prove the program still runs, so that is asked separately.
        ASSERT_FALSE(t.exited()) << "key " << c.key;
    }
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReplayKeys,
                         ::testing::Values(size_case{80, 24}, size_case{160, 50}));

// `sort` of a capture: the time rows come last, the same snapshots and figures.
TEST(ReplayFiles, ASortedFileStepsAndShowsTheSameFigures) {
    std::vector<std::string> lines;
    std::stringstream in(slurp(full));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Plain byte order, as sort gives in the C locale; getline took the newlines off, and they are
    // put back below.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    temp_capture sorted(text);
    Tmux t(replay_run(sorted.path, "c", 80, 24));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for(header_of(1))) << t.screen_text();
    // The row of CPU 2, whose four shares add up to 100.
    ASSERT_TRUE(t.wait_for("  2  30.0  10.0   0.0  60.0|")) << t.screen_text();
    t.key("Right");
    ASSERT_TRUE(t.wait_for(header_of(2))) << t.screen_text();
    t.key("End");
    ASSERT_TRUE(t.wait_for(header_of(4))) << t.screen_text();
    t.key("Left");
    ASSERT_TRUE(t.wait_for(header_of(3))) << t.screen_text();
    // The time typed after G is that of T0002, so this jumps one snapshot back from T0003.
    t.type("G10:01");
    ASSERT_TRUE(t.wait_for(header_of(2))) << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

// A capture cut in its last row (a full disk): the last snapshot is shown
// from its whole rows.
TEST(ReplayFiles, ACutLastSnapshotIsShown) {
    std::string text = slurp(full);
    // Guards the subtraction below, which would wrap round on an empty or tiny file.
    ASSERT_GT(text.size(), 20u);
    temp_capture cut(text.substr(0, text.size() - 12));
    Tmux t(replay_run(cut.path, "cm", 80, 24));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for(header_of(1))) << t.screen_text();
    t.key("End");
    ASSERT_TRUE(t.wait_for(header_of(4))) << t.screen_text();
    // Both panels must have a body on the same screen, so the two are tested together.
    ASSERT_TRUE(t.wait_until([](const std::vector<std::string>& l) {
        return body_under(l, "CPU Utilisation") && body_under(l, "Memory Stats");
    })) << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST(ReplayFiles, WithoutTopProcessesPressingTSaysSo) {
    Tmux t(replay_run(no_top, "", 80, 24));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("replay  Hostname=testhost  T0001")) << t.screen_text();
    t.type("t");
    ASSERT_TRUE(t.wait_for("not in this capture (taken without -t)")) << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

// Played at its end, a file still being written shows what comes after.
TEST(ReplayFiles, AGrowingFileIsFollowedWhenPlayedAtItsEnd) {
    std::string text = slurp(full);
    // The cut falls just before the time row of the third snapshot, leaving two whole ones, so End
    // stops at T0002.
    size_t third = text.find("ZZZZ,T0003");
    ASSERT_NE(third, std::string::npos);
    temp_capture growing(text.substr(0, third));
    Tmux t(replay_run(growing.path, "", 80, 24));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for(header_of(1))) << t.screen_text();
    t.key("End");
    ASSERT_TRUE(t.wait_for(header_of(2))) << t.screen_text();
    // Eight presses, each doubling the speed: 2 to the 8th is 256, and a minute passes in about a
    // quarter of a second.
    t.type("P--------");  // a minute apart, played 256 times as fast
    // Play has to be running at the end before the file grows; otherwise the new snapshots would
    // not show that it is followed.
    ASSERT_TRUE(t.wait_for("playing x256")) << t.screen_text();
    growing.write(text.substr(third), true);
    ASSERT_TRUE(t.wait_for(header_of(3))) << t.screen_text();
    ASSERT_TRUE(t.wait_for(header_of(4))) << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

// One line on standard error and a failing status, before any screen.
TEST(ReplayFiles, AFileThatIsNoCaptureIsSaidInOneLine) {
    temp_capture text("just some words\nand more\n");
    struct bad_case {
        std::string file, says;
    };
    // The first two texts stop after the colon, since the reason that follows is left open.
    const bad_case cases[] = {
        {"/nonexistent/capture.vrix", "vrix: cannot open /nonexistent/capture.vrix: "},
        {"/", "vrix: cannot read /: "},
        {text.path, "vrix: " + text.path + " is not a capture file"},
    };
    for (const bad_case& c : cases) {
        RunResult r = run_vrix({"-i", c.file});
        EXPECT_EQ(r.status, 1) << c.file;
        // rfind from position 0 matches only at the very start, so nothing may be printed before
        // the message.
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
