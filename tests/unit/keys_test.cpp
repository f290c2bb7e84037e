// The keyboard: key bursts, the interval keys, the cycling keys, the VRIX
// variable and standard input that is not a live terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <regex>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/loop.h"
#include "model/state.h"
#include "screen/keys.h"
#include "screen/texts.h"
#include "sections/cpu.h"
#include "sections/longterm.h"
#include "sections/mem.h"
#include "sections/nfs.h"

#include <ncurses.h>

using vrix::g;
using vrix::Settings;

namespace {

// Sends key bursts straight to apply_keys, or through checkinput, and compares the settings they
// leave with the expected ones. fresh() is the common start; a test then presets what it needs,
// sends keys and reads the settings back. The checkinput tests put a pipe in place of standard
// input and count on the first call after a reset being spent on the VRIX variable, so typed keys
// arrive from the second call on. Quit keys end the process and so run as death tests. The last
// test reads the help texts and tries the keys they name.
void fresh() {
    vrix::reset_state();
    g.cursed = 1;
    unsetenv("VRIX");
}

using Field = int Settings::*;

// Every flag a key may change, checked against its start value unless a case expects otherwise.
const std::vector<std::pair<const char*, Field>> flags = {
    {"show_cpu", &Settings::show_cpu},         {"show_smp", &Settings::show_smp},
    {"show_longterm", &Settings::show_longterm}, {"show_disk", &Settings::show_disk},
    {"show_diskmap", &Settings::show_diskmap}, {"show_memory", &Settings::show_memory},
    {"show_large", &Settings::show_large},     {"show_kernel", &Settings::show_kernel},
    {"show_nfs", &Settings::show_nfs},         {"show_net", &Settings::show_net},
    {"show_neterror", &Settings::show_neterror}, {"show_help", &Settings::show_help},
    {"show_top", &Settings::show_top},         {"show_topmode", &Settings::show_topmode},
    {"show_args", &Settings::show_args},       {"show_all", &Settings::show_all},
    {"show_verbose", &Settings::show_verbose}, {"show_jfs", &Settings::show_jfs},
    {"show_lpar", &Settings::show_lpar},       {"show_vm", &Settings::show_vm},
    {"show_dgroup", &Settings::show_dgroup},   {"show_raw", &Settings::show_raw},
    {"dotline", &Settings::dotline},           {"colour", &Settings::colour},
    {"seconds", &Settings::seconds},           {"welcome", &Settings::welcome},
};

// One burst and its outcome. The return value is 1 when each key was known and 0 when an unknown
// one ended the burst.
struct KeyCase {
    const char* keys;
    int ret;
    std::vector<std::pair<Field, int>> expect;  // flags that differ from the start
    std::vector<std::pair<Field, int>> before;  // set before the keys
};

// An unknown key stops the burst but does not undo it: "cym" turns the CPU panel on, stops at y
// and never reaches m. A toggle pressed twice is back at its start, so pairs such as "rR" expect
// no change. d and D share one setting with the values 2 and 1: "Dd" goes 1 then 2, "dd" goes 2
// then back. Values outside a key's cycle, such as 7 for disks or 5 for NFS, must be left as they
// are.
const std::vector<KeyCase> key_cases = {
    // bursts
    {"cm", 1, {{&Settings::show_smp, 1}, {&Settings::show_memory, 1}}, {}},
    {"cym", 0, {{&Settings::show_smp, 1}}, {}},
    {"c\n", 0, {{&Settings::show_smp, 1}}, {}},
    {"y", 0, {}, {}},
    {"2", 0, {}, {}},
    {"A", 0, {}, {}},
    {"P", 0, {}, {}},
    {"Q", 0, {}, {}},
    {"U", 0, {}, {}},
    {"\x1b[A", 0, {}, {}},
    {"w", 0, {}, {}},  // "e" is the CPU panel's form now
    {" ", 1, {}, {}},
    // toggles, each key of a pair
    {"rR", 1, {}, {}},
    {"r", 1, {{&Settings::show_cpu, 1}}, {}},
    {"C", 1, {{&Settings::show_smp, 1}}, {}},
    {"oO", 1, {}, {}},
    {"o", 1, {{&Settings::show_diskmap, 1}}, {}},
    {"kK", 1, {}, {}},
    {"mM", 1, {}, {}},
    {"jJ", 1, {}, {}},
    {"j", 1, {{&Settings::show_jfs, 1}}, {}},
    {"bB", 1, {}, {}},
    {"b", 1, {{&Settings::colour, 0}}, {}},
    {"L", 1, {{&Settings::show_large, 1}}, {}},
    {"l", 1, {{&Settings::show_longterm, 1}}, {}},
    {"g", 1, {{&Settings::show_dgroup, 1}}, {}},
    {"p", 1, {{&Settings::show_lpar, 1}}, {}},
    {"V", 1, {{&Settings::show_vm, 1}}, {}},
    {"v", 1, {{&Settings::show_verbose, 1}}, {}},
    {"T", 1, {{&Settings::show_top, 1}}, {}},
    {"Z", 1, {{&Settings::show_raw, 1}, {&Settings::show_smp, 1}}, {}},
    {"ZZ", 1, {{&Settings::show_smp, 1}}, {}},
    // help and verbose
    {"h", 1, {{&Settings::show_help, 1}, {&Settings::show_verbose, 0}}, {{&Settings::show_verbose, 1}}},
    {"hh", 1, {{&Settings::show_verbose, 0}}, {{&Settings::show_verbose, 1}}},
    {"?H", 1, {}, {}},
    {"vh", 1, {{&Settings::show_help, 1}}, {}},
    // disks
    {"d", 1, {{&Settings::show_disk, 2}}, {}},
    {"dd", 1, {}, {}},
    {"D", 1, {{&Settings::show_disk, 1}}, {}},
    {"DD", 1, {}, {}},
    {"Dd", 1, {{&Settings::show_disk, 2}}, {}},
    {"dD", 1, {{&Settings::show_disk, 1}}, {}},
    {"d", 1, {{&Settings::show_disk, 7}}, {{&Settings::show_disk, 7}}},
    {"D", 1, {{&Settings::show_disk, 7}}, {{&Settings::show_disk, 7}}},
    // NFS and network
    {"N", 1, {{&Settings::show_nfs, 1}}, {}},
    {"NN", 1, {{&Settings::show_nfs, 2}}, {}},
    {"NNN", 1, {}, {}},
    {"N", 1, {{&Settings::show_nfs, 5}}, {{&Settings::show_nfs, 5}}},
    {"n", 1, {{&Settings::show_net, 1}, {&Settings::show_neterror, 3}}, {}},
    {"nn", 1, {}, {}},
    // top processes
    {"t", 1, {{&Settings::show_top, 1}, {&Settings::show_topmode, 3}}, {}},
    {"tt", 1, {{&Settings::show_topmode, 3}}, {}},
    {"4", 1, {{&Settings::show_top, 1}, {&Settings::show_topmode, 4}}, {}},
    {"5", 1, {{&Settings::show_top, 1}, {&Settings::show_topmode, 5}}, {}},
    {"31", 1, {{&Settings::show_top, 1}}, {}},
    {"u", 1, {{&Settings::show_args, 1}, {&Settings::show_top, 1}, {&Settings::show_topmode, 3}}, {}},
    {"4u", 1, {{&Settings::show_args, 1}, {&Settings::show_top, 1}, {&Settings::show_topmode, 4}}, {}},
    {"uu", 1, {{&Settings::show_top, 1}, {&Settings::show_topmode, 3}}, {}},
    {".", 1, {{&Settings::show_all, 0}}, {}},
    {"..", 1, {{&Settings::show_top, 1}, {&Settings::show_topmode, 3}, {&Settings::show_disk, 1}}, {}},
    // graph reference line
    {"6", 1, {{&Settings::dotline, 6}}, {}},
    {"69", 1, {{&Settings::dotline, 9}}, {}},
};

TEST(Keys, TableOfBursts) {
    for (const auto& c : key_cases) {
        fresh();
        for (auto& [f, v] : c.before) g.*f = v;
        // Copied after the presets, so a preset flag that the case does not list must keep its
        // preset value.
        Settings start = g;
        std::string keys = c.keys;
        EXPECT_EQ(vrix::apply_keys(keys.data(), static_cast<int>(keys.size())), c.ret)
            << "keys \"" << keys << "\"";
        // Going through the whole table for each burst catches a key that changes a setting it
        // should not touch.
        for (const auto& [name, f] : flags) {
            // The welcome flag is the exception: a burst of at least one character clears it, even
            // when its first key is unknown.
            int want = f == &Settings::welcome ? 0 : start.*f;
            for (auto& [ef, v] : c.expect)
                if (ef == f) want = v;
            EXPECT_EQ(g.*f, want) << name << " after keys \"" << keys << "\"";
        }
    }
}

TEST(Keys, EmptyInputChangesNothing) {
    fresh();
    // A zero length must return before the welcome flag is cleared, unlike a burst that starts
    // with an unknown key.
    EXPECT_EQ(vrix::apply_keys("", 0), 0);
    EXPECT_EQ(g.welcome, 1);
}

TEST(Keys, NfsKeySetsClear) {
    fresh();
    // nfs_clear lives outside Settings, so the table of flags cannot cover it and the test sets
    // its start value by hand.
    vrix::nfs_clear = 0;
    EXPECT_EQ(vrix::apply_keys("N", 1), 1);
    EXPECT_EQ(vrix::nfs_clear, 1);
}

struct IntervalCase {
    int start;
    const char* keys;
    int want;
};

TEST(Keys, IntervalArithmetic) {
    // "+" doubles unless the result would overflow, and "-" halves with integer division but gives
    // at least 1: 5 becomes 2, while 1 and 0 both end at 1. INT_MAX / 2 doubles to INT_MAX - 1 and
    // still fits; one more would double to 2^31, so it stays. INT_MIN cannot be doubled either.
    const IntervalCase cases[] = {
        {1, "-", 1},          {3, "-", 1},          {2, "+", 4},
        {2, "++", 8},         {5, "-", 2},          {0, "-", 1},
        {0, "+", 0},          {60, "-+", 60},       {86400, "+", 172800},
        {INT_MAX / 2, "+", INT_MAX - 1},            {INT_MAX / 2 + 1, "+", INT_MAX / 2 + 1},
        {INT_MAX, "+", INT_MAX},                    {INT_MIN, "+", INT_MIN},
        {INT_MAX, "-", INT_MAX / 2},
    };
    for (const auto& c : cases) {
        fresh();
        g.seconds = c.start;
        std::string keys = c.keys;
        // The return is 1 even where the interval stays the same, because the key itself is known.
        EXPECT_EQ(vrix::apply_keys(keys.data(), static_cast<int>(keys.size())), 1);
        EXPECT_EQ(g.seconds, c.want) << c.start << " then \"" << keys << "\"";
    }
    // No upper limit: doubling from 1 stops only where the next doubling would overflow.
    fresh();
    g.seconds = 1;
    // 30 of the 40 presses reach 2^30; the other ten must change nothing, as 2^31 does not fit an
    // int.
    std::string many(40, '+');
    vrix::apply_keys(many.data(), static_cast<int>(many.size()));
    EXPECT_EQ(g.seconds, 1 << 30);
}

TEST(Keys, ZeroResetsPeaksAndGoesOn) {
    fresh();
    // Fewer CPUs than the four peaks below, so a reset that counted up to max_cpus would leave the
    // last two at 55.
    g.max_cpus = 2;
    vrix::cpu_peak.assign(4, 55.0);
    vrix::huge_peak = 1234;
    vrix::plot_save(10, 20, 30, 40);
    // User 10 plus system 20 makes 30. Checking it before the key is sent proves that there was a
    // sample to clear.
    ASSERT_EQ(vrix::snap_average(), 30);
    // The c after the 0 shows that resetting the peaks does not end the burst.
    EXPECT_EQ(vrix::apply_keys("0c", 2), 1);
    // CPUs that came online above the start-up count are reset too
    EXPECT_EQ(vrix::cpu_peak, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(vrix::huge_peak, 0);
    EXPECT_EQ(vrix::snap_average(), 0);
    EXPECT_EQ(g.show_smp, 1);
}

TEST(Keys, ZeroWithShortPeakTable) {
    fresh();
    g.max_cpus = 8;
    // Only two entries against eight CPUs: the reset has to go by the table's own size, or it
    // would write past its end.
    vrix::cpu_peak.assign(2, 9.0);
    EXPECT_EQ(vrix::apply_keys("0", 1), 1);
    EXPECT_EQ(vrix::cpu_peak, (std::vector<double>{0, 0}));
}

// Which keys clear the screen (so the next refresh redraws all of it): every
// known key but the interval, peak and reference-line keys.
TEST(Keys, ClearTheScreenOrNot) {
    FILE* out = fopen("/dev/null", "w");
    FILE* in = fopen("/dev/null", "r");
    ASSERT_TRUE(out && in);
    // A screen on /dev/null gives the keys a stdscr to clear without a real terminal, and the
    // fixed type makes the test independent of TERM.
    SCREEN* scr = newterm("vt100", out, in);
    ASSERT_NE(scr, nullptr);
    const std::string keeps = "+-06789";
    // q and x are left out because they would end the test process.
    const std::string clears = " .1345?HhBbCcDdgJjKkLlMmNnOopRrTtuVvZ";
    for (bool cleared : {false, true}) {
        for (char k : cleared ? clears : keeps) {
            fresh();
            // The clear flag stays set until a refresh, and none happens here, so without this an
            // earlier key's clear would be taken for this one's.
            clearok(stdscr, FALSE);
            EXPECT_EQ(vrix::apply_keys(&k, 1), 1) << k;
            EXPECT_EQ(is_cleared(stdscr), cleared) << "key '" << k << "'";
        }
    }
    endwin();
    delscreen(scr);
    // The streams are closed last, since the screen holds them until delscreen.
    fclose(out);
    fclose(in);
}

TEST(KeysDeath, QuitExitsWithZero) {
    fresh();
    // The statement runs in a child process, so the exit does not end the test run. The c in front
    // shows that quit also works later in a burst.
    EXPECT_EXIT(vrix::apply_keys("cq", 2), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(vrix::apply_keys("x", 1), testing::ExitedWithCode(0), "");
}

// Standard input replaced by a pipe for the length of a test.
class StdinPipe {
public:
    StdinPipe() {
        // Keeps the real standard input open under another number, so the destructor can put it
        // back.
        saved_ = dup(0);
        // Descriptor 0 becomes a second name for the read end. If pipe fails, standard input stays
        // as it was.
        if (pipe(fds_) == 0) dup2(fds_[0], 0);
    }
    ~StdinPipe() {
        dup2(saved_, 0);
        close(saved_);
        close(fds_[0]);
        // The writer may already be closed by close_writer. Its -1 prevents a second close of a
        // number that could by then belong to another file.
        if (fds_[1] >= 0) close(fds_[1]);
    }
    void write_keys(const std::string& s) {
        // Nothing reads while this writes, so the keys must fit in the pipe's buffer or the test
        // would hang. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(write(fds_[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    void close_writer() {
        // The reader sees end of file only once the last write end is gone; until then a drained
        // pipe merely has nothing waiting.
        close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int saved_ = -1;
    int fds_[2] = {-1, -1};
};

TEST(Checkinput, VrixVariableIsTakenOnceBeforeTypedKeys) {
    fresh();
    StdinPipe in;
    // Typed before the variable is read, so the two compete and the order of the calls below
    // decides.
    in.write_keys("m");
    setenv("VRIX", "cr", 1);
    EXPECT_EQ(vrix::checkinput(), 1);  // the variable; the typed "m" waits
    EXPECT_EQ(g.show_smp, 1);
    EXPECT_EQ(g.show_cpu, 1);
    EXPECT_EQ(g.show_memory, 0);
    EXPECT_EQ(vrix::checkinput(), 1);  // now the typed key, not the variable again
    EXPECT_EQ(g.show_memory, 1);
    EXPECT_EQ(g.show_smp, 1);
    // The write end is still open, so a read that waited for input would hang here.
    EXPECT_EQ(vrix::checkinput(), 0);  // nothing waiting
    EXPECT_EQ(g.show_smp, 1);
    unsetenv("VRIX");
}

TEST(Checkinput, VrixVariableUnsetOrEmpty) {
    fresh();
    StdinPipe in;
    in.write_keys("c");
    EXPECT_EQ(vrix::checkinput(), 0);  // the first call is the variable's, even unset
    EXPECT_EQ(g.show_smp, 0);
    // No key was applied, so the welcome screen's flag must survive the variable's turn.
    EXPECT_EQ(g.welcome, 1);
    EXPECT_EQ(vrix::checkinput(), 1);
    EXPECT_EQ(g.show_smp, 1);

    fresh();
    // An empty value has to behave like an unset one. The pipe is already drained, so no typed key
    // can blur the result.
    setenv("VRIX", "", 1);
    EXPECT_EQ(vrix::checkinput(), 0);
    EXPECT_EQ(g.welcome, 1);
    unsetenv("VRIX");
}

TEST(Checkinput, VrixVariableCutAt1023Characters) {
    fresh();
    // The 1024th character is the m, so the memory flag tells whether the copy stopped in time.
    setenv("VRIX", (std::string(1023, 'c') + "m").c_str(), 1);
    EXPECT_EQ(vrix::checkinput(), 1);
    EXPECT_EQ(g.show_smp, 1);     // an odd number of toggles
    EXPECT_EQ(g.show_memory, 0);  // beyond the copy
    unsetenv("VRIX");
}

TEST(Checkinput, CaptureModeReadsNothing) {
    fresh();
    // Set after fresh(), which turns cursed on. The variable is set too, to show that it is
    // skipped along with the keyboard.
    g.cursed = 0;
    setenv("VRIX", "c", 1);
    EXPECT_EQ(vrix::checkinput(), 0);
    EXPECT_EQ(g.show_smp, 0);
    unsetenv("VRIX");
}

TEST(Checkinput, LongInputIsReadIn1024BytePieces) {
    fresh();
    StdinPipe in;
    // The first piece is 1024 toggles, an even number, so the CPU panel ends off; a piece of 1023
    // would leave it on. The three m wait for the next call and leave memory on.
    in.write_keys(std::string(1024, 'c') + "mmm");
    vrix::checkinput();  // the variable's turn
    EXPECT_EQ(vrix::checkinput(), 1);
    EXPECT_EQ(g.show_smp, 0);
    EXPECT_EQ(g.show_memory, 0);
    EXPECT_EQ(vrix::checkinput(), 1);
    EXPECT_EQ(g.show_memory, 1);
}

TEST(Checkinput, EndedOrClosedInputReadsNothing) {
    fresh();
    {
        StdinPipe in;
        in.write_keys("c");
        // Closing the writer does not discard the c already in the pipe: it is read first, and the
        // end of file follows.
        in.close_writer();
        vrix::checkinput();
        EXPECT_EQ(vrix::checkinput(), 1);
        // An input at its end goes on reporting itself as ready, so each call must take an empty
        // read as no keys.
        for (int i = 0; i < 3; i++) EXPECT_EQ(vrix::checkinput(), 0);  // at its end
    }
    // The pipe's scope has ended, so this saves the real standard input before descriptor 0 is
    // closed.
    int saved = dup(0);
    close(0);
    EXPECT_EQ(vrix::checkinput(), 0);
    // open takes the lowest free number, which is 0 after the close above.
    int null = open("/dev/null", O_RDONLY);  // lands on descriptor 0
    EXPECT_EQ(vrix::checkinput(), 0);
    close(null);
    dup2(saved, 0);
    close(saved);
    // Still on from the single c read through the pipe: none of the failed or empty reads toggled
    // it again.
    EXPECT_EQ(g.show_smp, 1);
}

// Each key the help names (the HELP panel and the full help of -h) does what
// the help says: its words name the setting the key changes.
TEST(Keys, HelpNamesEachKeyForWhatItDoes) {
    struct Meaning {
        const char* words;
        Field flag;  // null: the key only has to be known
    };
    // The first one whose words the description holds; the more particular first.
    const Meaning meanings[] = {
        {"help", &Settings::show_help},
        {"Machine type", &Settings::show_cpu},
        {"hostname details", &Settings::show_cpu},
        {"command", &Settings::show_args},
        {"Top Process", &Settings::show_top},
        {"long", &Settings::show_longterm},
        {"CPU panel form", nullptr},  // the form is the CPU section's own
        {"CPU by processor", &Settings::show_smp},
        {"Huge", &Settings::show_large},
        {"Virtual Memory", &Settings::show_vm},
        {"Memory", &Settings::show_memory},
        {"Kernel", &Settings::show_kernel},
        {"Pressure stall", nullptr},  // its flag is the section's own
        {"Network stats", &Settings::show_net},
        {"NFS", &Settings::show_nfs},
        {"Map", &Settings::show_diskmap},
        {"Disk Groups", &Settings::show_dgroup},
        {"Disk I/O", &Settings::show_disk},
        {"pseudo ones", &Settings::show_pseudo},
        {"File Systems", &Settings::show_jfs},
        {"JFS", &Settings::show_jfs},
        {"Verbose", &Settings::show_verbose},
        {"Partitions", &Settings::show_lpar},
        {"black", &Settings::colour},
        {"inimum", &Settings::show_all},
        {"double", &Settings::seconds},
        {"halves", &Settings::seconds},
        {"reset peak", nullptr},
        {"Control Groups", nullptr},  // its flag is its section's own
        {"Stats", &Settings::show_disk},  // "D=Stats" beside the disk graphs
    };
    // (key, description) pairs: "\tk   = words" lines of -h, and each
    // "k = words" or "k=words" of a HELP panel row.
    std::vector<std::pair<char, std::string>> named;
    testing::internal::CaptureStdout();
    vrix::help();
    std::string full = testing::internal::GetCapturedStdout();
    std::smatch m;
    // Group 1 is the key and group 2 its words. The match must cover the whole line, so titles and
    // other text drop out.
    const std::regex full_line("^\t(\\S)   = (.*)$");
    size_t at = 0;
    while (at < full.size()) {
        size_t end = full.find('\n', at);
        // Without a final newline, end is npos and the length runs past the string; substr then
        // stops at its end.
        std::string line = full.substr(at, end - at);
        at = end == std::string::npos ? full.size() : end + 1;
        if (std::regex_match(line, m, full_line)) named.emplace_back(m[1].str()[0], m[2].str());
    }
    // The key has to stand at the start of the row or after a blank, so the last letter of a
    // longer word before "=" is not taken for one.
    const std::regex panel_key("(^|\\s)(\\S) ?= ?");
    for (int r = 0; r < 18; r++) {
        // The row needs a name of its own because the regex iterators point into it.
        std::string row = vrix::help_panel_row(r);
        std::vector<std::pair<char, size_t>> keys;  // key, where its words start
        std::vector<size_t> starts;
        for (auto it = std::sregex_iterator(row.begin(), row.end(), panel_key);
             it != std::sregex_iterator(); ++it) {
            keys.emplace_back((*it)[2].str()[0], static_cast<size_t>(it->position() + it->length()));
            starts.push_back(static_cast<size_t>(it->position()));
        }
        for (size_t i = 0; i < keys.size(); i++) {
            // Words run up to the next key's match, or to the end of the row. In "1=basic 3=CPU"
            // the first words start at 2 and the second match at 7, the blank, which gives
            // "basic".
            size_t stop = i + 1 < keys.size() ? starts[i + 1] : row.size();
            named.emplace_back(keys[i].first, row.substr(keys[i].second, stop - keys[i].second));
        }
    }
    // Guards against a change of layout that the patterns no longer match, which would let the
    // loop pass with little or nothing to check.
    ASSERT_GT(named.size(), 40u);
    for (const auto& [key, words] : named) {
        if (key == '-' && words.find("---") != std::string::npos) continue;  // a heading
        if (words.rfind("quit", 0) == 0) {
            fresh();
            EXPECT_EXIT(vrix::apply_keys(&key, 1), testing::ExitedWithCode(0), "") << key;
            // "(also x or control-C)": each other key named, one character a word
            if (std::regex_search(words, m, std::regex("also ([^)]*)\\)"))) {
                // Turns "x or control-C" into "x control-C". The length test below then skips
                // control-C, which is not a single character to send.
                std::string list = std::regex_replace(m[1].str(), std::regex(",? or |, "), " ");
                std::istringstream in(list);
                for (std::string w; in >> w;) {
                    if (w.size() != 1) continue;
                    fresh();
                    EXPECT_EXIT(vrix::apply_keys(w.c_str(), 1), testing::ExitedWithCode(0), "")
                        << "also " << w;
                }
            }
            continue;
        }
        fresh();
        // From 4 both interval keys show a change, to 8 or 2; from 1 halving would stay at 1.
        g.seconds = 4;
        if (key >= '1' && key <= '5') {  // "1=basic 3=CPU": top modes
            EXPECT_EQ(vrix::apply_keys(&key, 1), 1) << key;
            // A digit must select the mode of its own number, so the exact value is checked and
            // not just a change.
            EXPECT_EQ(g.show_topmode, key - '0') << key;
            continue;
        }
        const Meaning* found = nullptr;
        // The first match wins, so "Virtual Memory" has to stand before "Memory" in the table, or
        // its key would be checked against show_memory.
        for (const Meaning& mn : meanings)
            if (words.find(mn.words) != std::string::npos) {
                found = &mn;
                break;
            }
        ASSERT_NE(found, nullptr) << "'" << key << " = " << words << "' means nothing known";
        Settings before = g;
        EXPECT_EQ(vrix::apply_keys(&key, 1), 1) << key << " = " << words;
        // Only a difference is asked for, since a key may turn its setting on or off depending on
        // the start value.
        if (found->flag) {
            EXPECT_NE(g.*(found->flag), before.*(found->flag))
                << "'" << key << " = " << words << "' does not change what it says";
        }
    }
}

}  // namespace
