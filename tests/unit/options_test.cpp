/*
 * Checks how command lines and environment variables become fields of the global settings g, and
 * what is printed and returned when they are refused. Most tests go through parse_only or parse,
 * which reset the state, split a line into words and call parse_options; parse also runs
 * after_options when the run is to go on. Because g is shared, each scenario resets it before
 * reading new input, and results have to be checked or copied before the next parse. Tests that
 * look at printed text capture the streams themselves, since parse drops standard output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/loop.h"
#include "app/options.h"
#include "model/state.h"

using namespace vrix;

namespace {

// Parses a command line (words split on blanks) into a fresh state;
// standard output is left to the caller.
int parse_only(const std::string& line) {
    // Without this, options from an earlier line would still be set in g.
    reset_state();
    // Static, so the argument text stays alive after the return, until the next call refills it.
    static std::vector<std::string> words;
    static std::vector<char*> argv;
    words.assign(1, "vrix");
    argv.clear();
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        // Runs of blanks give no empty words. Quotes mean nothing here, so '' arrives as two quote
        // characters, which one refusal case below depends on.
        if (end > pos) words.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    // Pointers are taken only once words is complete: a later push_back could move the strings and
    // leave earlier pointers dangling.
    for (auto& w : words) argv.push_back(w.data());
    // argv ends with a null pointer as in main, but the count passed on leaves it out.
    argv.push_back(nullptr);
    return parse_options(static_cast<int>(words.size()), argv.data());
}

// As parse_only, then the defaults; standard output dropped.
int parse(const std::string& line) {
    testing::internal::CaptureStdout();
    int rc = parse_only(line);
    // The defaults are filled in only for a run that continues; a refused line returns its status
    // untouched.
    if (rc == keep_going) after_options();
    testing::internal::GetCapturedStdout();
    return rc;
}

}  // namespace

TEST(Options, CommandLinesGiveSettings) {
    // The capture defaults span fixed times: 300 s by 288 and 900 s by 96 are both 86400 s, a day,
    // while 30 s by 120 is one hour.
    struct Case {
        std::string line;
        int cursed, seconds, maxloops, show_top;
    } cases[] = {
        {"", 1, 2, 9999999, 0},
        {"-f", 0, 300, 288, 0},
        {"-F out", 0, 300, 288, 0},
        {"-R", 0, 300, 288, 0},
        {"-x", 0, 900, 96, 1},
        {"-z", 0, 900, 96, 0},
        {"-X", 0, 30, 120, 1},
        {"-f -t", 0, 300, 288, 1},
        {"-t -f", 0, 300, 288, 1},         // -t asks for processes wherever it stands
        {"-T -F out", 0, 300, 288, 1},
        {"-x -f", 0, 900, 96, 0},          // the first capture option's defaults win
        {"-f -s 60 -c 10", 0, 60, 10, 0},
        {"-s 60 -c 10 -f", 0, 60, 10, 0},  // explicit values win wherever they stand
        {"-c -1 -f", 0, 300, 288, 0},      // -1 is "not given", wherever it stands
        {"-F x -s 1 -c -1", 0, 1, 288, 0},
        {"-c 5 -c -1", 1, 2, 5, 0},
        {"-s 0 -c +4", 1, 0, 4, 0},        // no wait between snapshots
        {"-e -E -q", 1, 2, 9999999, 0},
    };
    for (auto& c : cases) {
        ASSERT_EQ(parse(c.line), keep_going) << c.line;
        EXPECT_EQ(g.cursed, c.cursed) << c.line;
        EXPECT_EQ(g.seconds, c.seconds) << c.line;
        EXPECT_EQ(g.maxloops, c.maxloops) << c.line;
        // An explicit -t survives a later -f, but the process rows that -x brings do not: "-x -f"
        // keeps 900 and 96 and ends with show_top 0.
        EXPECT_EQ(g.show_top, c.show_top) << c.line;
    }
}

TEST(Options, NumericLimits) {
    // 150 and 256 are the values left when the option is absent or ignored. The other rows take
    // the ends of the accepted ranges: 65536 for -d, 3 and 250 for -l.
    struct Case { std::string line; int diskmax, disks_per_line; } cases[] = {
        {"-d 100", 256, 150}, {"-d 512", 512, 150}, {"-d 65536", 65536, 150},
        {"-l 3", 256, 3},     {"-l 250", 256, 250},
    };
    for (auto& c : cases) {
        parse(c.line);
        EXPECT_EQ(g.diskmax, c.diskmax) << c.line;
        EXPECT_EQ(g.disks_per_line, c.disks_per_line) << c.line;
    }
}

// Four separate runs, each after its own reset. They call parse_options directly because the
// printed text is what is being compared.
TEST(Options, MessagesAndExits) {
    reset_state();
    // Writable arrays, since argv holds char pointers and string literals are const.
    char a0[] = "vrix", a1[] = "-d", a2[] = "100";
    char* argv[] = {a0, a1, a2, nullptr};
    testing::internal::CaptureStdout();
    parse_options(3, argv);
    // A positive -d below the minimum is ignored with a message and the run goes on, whereas the
    // negative -5 in the next test is refused.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vrix: ignoring -d 100 option as the minimum is 256\n");

    reset_state();
    char b1[] = "-D";
    char* argv2[] = {a0, b1, nullptr};
    testing::internal::CaptureStdout();
    parse_options(2, argv2);
    // The capture spans both calls, because a missing -g can only be known once the whole line has
    // been read.
    after_options();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vrix: ignoring -D (extended disk stats) as -g filename is missing\n");
    EXPECT_EQ(g.extended_disk, 0);

    reset_state();
    char v[] = "-V";
    char* argv3[] = {a0, v, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_options(2, argv3), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "vrix version 14c\n");

    reset_state();
    char m[] = "-m", dir[] = "/no/such/dir";
    char* argv4[] = {a0, m, dir, nullptr};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_options(3, argv4), 993);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Directory attempted was:/no/such/dir\n");
    // Only the fixed part of the error text is compared, not the rest of the line.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("changing directory failed"),
              std::string::npos);
}

// Each refusal: the message on standard error, the short usage, status 1.
TEST(Options, WrongNumbersAndOptionsEndTheRun) {
    struct Case {
        const char* line;
        const char* message;  // "" : getopt's own message
    } cases[] = {
        {"-s 0.5", "vrix: -s needs a whole number, not \"0.5\"\n"},
        {"-s abc", "vrix: -s needs a whole number, not \"abc\"\n"},
        {"-c 1x", "vrix: -c needs a whole number, not \"1x\"\n"},
        {"-l ''", "vrix: -l needs a whole number, not \"''\"\n"},
        {"-I 0.5x", "vrix: -I needs a number, not \"0.5x\"\n"},
        {"-I nan", "vrix: -I needs a number, not \"nan\"\n"},
        {"-s -3", "vrix: -s -3 is too small: at least 0\n"},
        {"-s 99999999999", "vrix: -s 99999999999 is too large: at most 2147483647\n"},
        {"-s 99999999999999999999999", "vrix: -s 99999999999999999999999 is too large: at most 2147483647\n"},
        {"-c 0", "vrix: -c 0 is too small: at least 1\n"},
        {"-c -2", "vrix: -c -2 is too small: at least 1\n"},
        {"-f -d 3000000000", "vrix: -d 3000000000 is too large: at most 65536\n"},
        {"-d 100000000", "vrix: -d 100000000 is too large: at most 65536\n"},
        {"-d 65537", "vrix: -d 65537 is too large: at most 65536\n"},
        {"-d -5", "vrix: -d -5 is too small: at least 256\n"},
        {"-l 2", "vrix: -l 2 is too small: at least 3\n"},
        {"-l 251", "vrix: -l 251 is too large: at most 250\n"},
        {"-I -1", "vrix: -I -1 is too small: at least 0\n"},
        {"-Q", ""},
        {"-w", ""},
        {"-s", ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // parse_only rather than parse, because the usage on standard output is checked too.
        EXPECT_EQ(parse_only(c.line), 1) << c.line;
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        // With no message of our own, the second character picks getopt's wording: "-s" lacks its
        // argument, while -Q and -w are unknown.
        if (*c.message)
            EXPECT_EQ(err, c.message) << c.line;
        else
            EXPECT_NE(err.find(c.line[1] == 's' ? "requires an argument" : "invalid option"),
                      std::string::npos) << c.line << ": " << err;
        EXPECT_EQ(out.rfind("\nHint: ", 0), 0u) << c.line;
    }
    // After the refusals a fraction is still accepted for -I, though -s and -c take whole numbers
    // only.
    EXPECT_EQ(parse("-I 0.5"), keep_going);
    EXPECT_DOUBLE_EQ(g.ignore_procdisk_threshold, 0.5);
}

TEST(Options, QuestionMarkIsTheShortUsageNotAnError) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_only("-?"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("\nHint: ", 0), 0u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_only("-b -?"), 0);
    // Here only the status matters: an earlier option on the line does not change it, and the text
    // is dropped.
    testing::internal::GetCapturedStdout();
}

TEST(Options, NamesOfAnyLength) {
    // 2000 characters would show a fixed buffer that cuts the names.
    std::string longname(2000, 'n');
    parse("-F " + longname + " -r " + longname);
    EXPECT_EQ(g.user_filename, longname);
    EXPECT_EQ(g.run_name, longname);
    EXPECT_EQ(g.run_name_set, 1);
}

TEST(Options, CheckCallString) {
    struct Case { std::string value; const char* expect; } cases[] = {
        {"/usr/bin/snap", "/usr/bin/snap"},
        {"/usr/bin/snap -x arg", "/usr/bin/snap"},
        {"/usr/bin/snap&rm", "/usr/bin/snap"},
        {"", nullptr},
        {" /usr/bin/snap", nullptr},
        {"&snap", nullptr},
        {std::string(257, 'a'), nullptr},
        {std::string(256, 'a'), "256"},
    };
    for (auto& c : cases) {
        // A writable copy, as check_call_string takes a plain char pointer. The range leaves out
        // the terminator, so it is added by hand.
        std::vector<char> buf(c.value.begin(), c.value.end());
        buf.push_back('\0');
        testing::internal::CaptureStderr();
        char* r = check_call_string(buf.data(), "VRIX_SNAP");
        std::string err = testing::internal::GetCapturedStderr();
        if (!c.expect) {
            // Null stands for "nothing to call": an empty value, one that starts with a blank or
            // &, or one over 256 characters.
            EXPECT_EQ(r, nullptr) << c.value;
        } else if (std::string(c.expect) == "256") {
            // "256" is a marker in the table, not the expected text: for the longest accepted
            // value only the length is compared.
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(strlen(r), 256u);
        } else {
            ASSERT_NE(r, nullptr) << c.value;
            EXPECT_STREQ(r, c.expect);
        }
        // Only the over-long value is reported; the other rejected ones return null silently.
        EXPECT_EQ(!err.empty(), c.value.size() > 256) << err;
        if (c.value.size() > 256) {
            EXPECT_EQ(err, "ERROR vrix: ignoring VRIX_SNAP - too long\n");
        }
    }
}

TEST(Options, CmdcheckWithEnvironmentGapsAndColonList) {
    reset_state();
    setenv("VRIXCMD0", "ksh", 1);
    setenv("VRIXCMD2", "vi", 1);
    read_environment();
    unsetenv("VRIXCMD0");
    unsetenv("VRIXCMD2");
    // VRIXCMD1 is not set, yet the count is 3: it is the highest index in use plus one, so the gap
    // keeps its slot.
    EXPECT_EQ(g.cmdfound, 3);
    EXPECT_EQ(cmdcheck("ksh93"), 1);
    EXPECT_EQ(cmdcheck("vim"), 1);
    // The empty slot must not match. As a prefix it would fit any name, since "ksh" matches
    // "ksh93" by its first characters.
    EXPECT_EQ(cmdcheck("bash"), 0);

    parse("-C ksh:vi:syncd");
    EXPECT_EQ(g.cmdfound, 3);
    EXPECT_EQ(cmdcheck("syncd"), 1);
    EXPECT_EQ(cmdcheck("vim"), 1);
    // The entry has to be a prefix of the name, not the reverse: "syncd" does not match the
    // shorter "sync".
    EXPECT_EQ(cmdcheck("sync"), 0);

    parse("-C ::x");  // empty entries are skipped, never match everything
    EXPECT_EQ(g.cmdfound, 3);
    EXPECT_EQ(cmdcheck("bash"), 0);
    EXPECT_EQ(cmdcheck("xterm"), 1);

    // Seventy names for 64 slots: the first 63 are split off, and the last slot keeps the
    // remaining text with its colons.
    std::string many;
    for (int i = 0; i < 70; i++) many += "p" + std::to_string(i) + ":";
    parse("-C " + many);
    EXPECT_EQ(g.cmdfound, 64);
    EXPECT_STREQ(g.cmdlist[63], "p63:p64:p65:p66:p67:p68:p69:");
}

TEST(Options, EnvironmentNumbers) {
    struct Case { const char* one_in; int expect; bool message; } cases[] = {
        {"3", 3, false}, {"0", 1, false}, {"abc", 1, false},
        {"-4", 4, false}, {"99999999999999999999", 1, true},
    };
    for (auto& c : cases) {
        // Each case starts from the defaults, so a value from the case before cannot pass for a
        // result.
        reset_state();
        setenv("VRIX_ONE_IN", c.one_in, 1);
        testing::internal::CaptureStderr();
        read_environment();
        std::string err = testing::internal::GetCapturedStderr();
        unsetenv("VRIX_ONE_IN");
        EXPECT_EQ(g.vrix_one_in, c.expect) << c.one_in;
        // Only the overflowing number is reported. "abc" and "0" fall back to 1 without a word,
        // and -4 loses its sign.
        EXPECT_EQ(err == "ERROR vrix: invalid VRIX_ONE_IN shell variable\n", c.message) << c.one_in;
    }
    // Any nonzero number here, negative included, becomes 1.
    struct TCase { const char* value; int expect; } tcases[] = {{"0", 0}, {"1", 1}, {"5", 1}, {"-2", 1}};
    for (auto& c : tcases) {
        reset_state();
        setenv("VRIX_TIMESTAMP", c.value, 1);
        read_environment();
        unsetenv("VRIX_TIMESTAMP");
        EXPECT_EQ(g.time_stamp_type, c.expect) << c.value;
    }
}

TEST(Options, ProgramName) {
    set_progname("/usr/local/bin/vrix");
    EXPECT_EQ(g.progname, "vrix");
    set_progname("vrix");
    EXPECT_EQ(g.progname, "vrix");
}

// The command lines the usage texts give run what they say.
TEST(Options, HelpExamplesGiveWhatTheHelpSays) {
    // Values may be attached to their letter, as in -s30; 30 s by 120 snapshots is 3600 s.
    ASSERT_EQ(parse("-f -t -r Test1 -s30 -c120"), keep_going);  // 1 hour, 30 s, top procs
    EXPECT_EQ(g.cursed, 0);
    EXPECT_EQ(g.seconds, 30);
    EXPECT_EQ(g.maxloops, 120);
    EXPECT_EQ(g.show_top, 1);
    EXPECT_EQ(g.run_name, "Test1");
    ASSERT_EQ(parse("-s 1 -c 100"), keep_going);
    EXPECT_EQ(g.cursed, 1);
    EXPECT_EQ(g.seconds, 1);
    EXPECT_EQ(g.maxloops, 100);
    // "-x = -ft -s 900 -c 96", "-X = -ft -s 30 -c 120"
    for (auto [mode, same] : {std::pair{"-x", "-ft -s 900 -c 96"}, std::pair{"-X", "-ft -s 30 -c 120"}}) {
        ASSERT_EQ(parse(mode), keep_going);
        // A copy, because the next parse resets g.
        Settings a = g;
        ASSERT_EQ(parse(same), keep_going) << same;
        EXPECT_EQ(g.seconds, a.seconds) << same;
        EXPECT_EQ(g.maxloops, a.maxloops) << same;
        EXPECT_EQ(g.show_top, a.show_top) << same;
        EXPECT_EQ(g.cursed, a.cursed) << same;
    }
}
