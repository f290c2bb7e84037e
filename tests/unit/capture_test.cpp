/*
 * Tests what a capture writes besides its section figures: time tags, file names, header rows, the
 * numbered BBBP rows of command output, the release texts, and the opening and locking of the
 * file. A test typically calls reset_state, sets fields of the global g, puts a CaptureBuffer in
 * place and compares the text the writers leave there. The settings, the BBBP row counter, the
 * command lists and the release texts are shared state, so a test that skipped the reset would
 * depend on the one run before it. The last test writes real files instead.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/loop.h"
#include "capture/capture.h"
#include "capture/config.h"
#include "app/background.h"
#include "model/state.h"
#include "helpers.h"
#include "sections/table.h"

using namespace vrix;

namespace {
// Takes the calendar's own numbers and shifts them to what struct tm holds: 2026 becomes 126 and
// December 11. tm_isdst stays 0, meaning standard time, which matters only to a caller that passes
// the result to mktime.
struct tm at(int year, int mon, int day, int hour, int min, int sec) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}
}  // namespace

// The tag is padded to four digits but never cut, so pass 10000 gets a longer tag. With show_rrd
// the pass number is left out and the time in seconds is used instead.
TEST(Capture, Timestamp) {
    reset_state();
    EXPECT_STREQ(timestamp(1, 0), "T0001");
    EXPECT_STREQ(timestamp(9999, 0), "T9999");
    EXPECT_STREQ(timestamp(10000, 0), "T10000");
    g.show_rrd = 1;
    EXPECT_STREQ(timestamp(5, 1766325933), "1766325933");
}

// The settings pile up through this test: the user's file name is still set when varperftmp is
// switched on, which is what shows the precedence. The default name has no seconds, so two runs in
// one minute ask for the same name.
TEST(Capture, FileNameRules) {
    reset_state();
    g.hostname = "db1";
    EXPECT_EQ(capture_filename(at(2026, 3, 5, 9, 3, 7)), "db1_260305_0903.vrix");
    EXPECT_EQ(capture_filename(at(2026, 12, 21, 14, 5, 0)), "db1_261221_1405.vrix");
    g.user_filename = "my.capture";
    g.user_filename_set = 1;
    EXPECT_EQ(capture_filename(at(2026, 3, 5, 9, 3, 7)), "my.capture");
    g.varperftmp = 1;  // -z wins over -F
    // Only the day of the month goes into this name, so it comes round again each month.
    EXPECT_EQ(capture_filename(at(2026, 3, 7, 9, 3, 7)), "/var/perf/tmp/db1_07.vrix");
}

TEST(Capture, ErrorKeepsFirst69Characters) {
    reset_state();
    std::string msg(100, 'x');
    // Index 68 is the 69th character, the last one kept, so the marker must survive as the final
    // character.
    msg[68] = 'y';
    error(msg.c_str());
    EXPECT_EQ(std::string(errorstr), msg.substr(0, 69));
    error("short");
    EXPECT_STREQ(errorstr, "short");
}

TEST(Capture, HeaderBlockAndTimeRows) {
    reset_state();
    vrix_test::CaptureBuffer buf;
    g.progname = "vrix";
    g.argv = {"vrix", "-f", "-s", "30"};
    g.hostname = g.run_name = "db1";
    g.seconds = 30;
    g.maxloops = 288;
    g.cpus = 4;
    write_header_block(at(2026, 3, 5, 9, 3, 7));
    auto rows = vrix_test::lines_of(buf.text());
    ASSERT_EQ(rows.size(), 20u);
    // Each argument is followed by a blank, the last one too, hence the blank at the end of the
    // row.
    EXPECT_EQ(rows[1], "AAA,command,vrix -f -s 30 ");
    EXPECT_EQ(rows[10], "AAA,time,09:03.07");
    EXPECT_EQ(rows[11], "AAA,date,05-MAR-2026");
    EXPECT_EQ(rows[14], "AAA,cpus,4,4");  // no SMT mode: not divided
    buf.clear();

    // Both rows below take their tag from g.loop; the clock and the date come from g.tim.
    g.loop = 7;
    g.tim = at(2026, 12, 21, 14, 5, 33);
    write_time_row();
    write_sleep_error(8, 4);
    EXPECT_EQ(buf.text(),
              "ZZZZ,T0007,14:05:33,21-DEC-2026\n"
              "ERROR,T0007,sleep got interrupted:ret was 8, errno was 4\n");
}

TEST(Capture, HeaderBlockUserFallsBackToLoginName) {
    reset_state();
    vrix_test::CaptureBuffer buf;
    std::string saved = getenv("USER") ? getenv("USER") : "";
    unsetenv("USER");
    write_header_block(at(2026, 3, 5, 9, 3, 7));
    // Put back before the checks, because a failing ASSERT leaves the test at once and later tests
    // would run without USER.
    if (!saved.empty()) setenv("USER", saved.c_str(), 1);
    auto rows = vrix_test::rows_with(buf.text(), "AAA,user,");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0], "AAA,user,");
}

// Each command writes a title row and then one row per line of output, all numbered by one
// counter; a command without output leaves just its title. A leading + * - / = turns into p m n d
// e, while # stays, and so does a minus further along, as in "x-y". The last line counts although
// no line break ends it. The third argument does not show up in the rows.
TEST(Capture, BbbpRowsNumberAcrossCommandsAndMangleFirstCharacter) {
    reset_state();
    vrix_test::CaptureBuffer buf;
    linux_bbbp("first", "printf '+a\\n*b\\n-c\\n/d\\n=e\\n#f\\nx-y'", "note");
    linux_bbbp("empty", "true", "note");
    linux_bbbp("second", "echo one", "note");
    EXPECT_EQ(buf.text(),
              "BBBP,000,first\n"
              "BBBP,001,first,\"pa\"\n"
              "BBBP,002,first,\"mb\"\n"
              "BBBP,003,first,\"nc\"\n"
              "BBBP,004,first,\"dd\"\n"
              "BBBP,005,first,\"ee\"\n"
              "BBBP,006,first,\"#f\"\n"
              "BBBP,007,first,\"x-y\"\n"
              "BBBP,008,empty\n"
              "BBBP,009,second\n"
              "BBBP,010,second,\"one\"\n");
}

// Three digits are a minimum width: the title takes 000 and the thousand lines run on to 1000.
TEST(Capture, BbbpNumbersGrowPast999AndLongLinesArePieces) {
    reset_state();
    vrix_test::CaptureBuffer buf;
    linux_bbbp("many", "seq 1 1000", "note");
    auto rows = vrix_test::lines_of(buf.text());
    ASSERT_EQ(rows.size(), 1001u);
    EXPECT_EQ(rows[999], "BBBP,999,many,\"999\"");
    EXPECT_EQ(rows[1000], "BBBP,1000,many,\"1000\"");
    buf.clear();
    // Clearing the buffer does not reset the counter, so this title is row 1001. The 5000
    // characters have no line break and are cut after 4095: row 1002 holds 4095 of them and row
    // 1003 the other 905.
    linux_bbbp("long", "head -c 5000 /dev/zero | tr '\\0' a", "note");
    rows = vrix_test::lines_of(buf.text());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].size(), std::string("BBBP,1002,long,\"\"").size() + 4095);
}

// The default lists are only inspected: running them would read the host.
TEST(Capture, ConfigAndReleaseCommandsReplaceableAndReset) {
    reset_state();
    vrix_test::CaptureBuffer buf;
    // Run twice, before the lists are replaced and after the reset, to show that reset_state
    // brings the defaults back. The ASSERT inside leaves only the lambda, not the test.
    auto defaults = [] {
        const auto& list = config_commands();
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front().name, "/etc/release");
        EXPECT_EQ(list.front().cmd, "/bin/cat /etc/*ease 2>/dev/null");
        EXPECT_EQ(list.back().name, "netstat -r");
        EXPECT_EQ(list[list.size() - 4].name, "/bin/df-m");
        EXPECT_EQ(release_lookup().easy, "cat /etc/*ease 2>/dev/null");
        EXPECT_EQ(release_lookup().lsb, "/usr/bin/lsb_release -a 2>/dev/null");
    };
    defaults();
    // Both functions return references to the shared lists, so assigning to the result replaces
    // what write_config_records and find_release will run.
    config_commands() = {{"one", "echo a"}, {"two", "true"}};
    release_lookup() = {"echo rel", "true"};
    write_config_records();
    find_release();
    EXPECT_EQ(buf.text(), "BBBP,000,one\nBBBP,001,one,\"a\"\nBBBP,002,two\n");
    EXPECT_EQ(easy[0], "rel");
    // A lookup command that prints nothing leaves the "not found" text in place.
    EXPECT_EQ(lsb_release[0], "not found");
    reset_state();
    defaults();
}

// The third argument picks the form: 0 gives the tag of the pass, 1 the local time and date as
// comma-separated fields.
TEST(Capture, ChildArgumentForms) {
    char buf[32];
    child_argument(buf, sizeof buf, 0, 5, 0);
    EXPECT_STREQ(buf, "T0005");
    struct tm t = at(2026, 12, 21, 14, 5, 33);
    // Lets mktime work out daylight saving itself, so that turning the result back into local time
    // gives 14:05:33 in whatever zone the test runs.
    t.tm_isdst = -1;
    child_argument(buf, sizeof buf, 1, 5, mktime(&t));
    EXPECT_STREQ(buf, "14:05:33,21,12,2026");
}

TEST(Capture, ReleaseTextsCutInPiecesOf69) {
    reset_state();
    EXPECT_EQ(easy[0], "not found");
    read_release("true", easy, easy_found);
    EXPECT_EQ(easy[0], "not found");
    EXPECT_EQ(easy_found, 0);
    // The first line is 100 zeros and a line break. It is cut after 69 characters, and each piece
    // is stored without its last character: 68 zeros remain of the first piece, and 31 of the
    // second, whose last character is the line break. With "second" that makes three entries.
    read_release("printf '%0100d\\nsecond\\n' 0", easy, easy_found);
    EXPECT_EQ(easy[0], std::string(68, '0'));
    EXPECT_EQ(easy[1], std::string(31, '0'));
    EXPECT_EQ(easy[2], "second");
    EXPECT_EQ(easy_found, 3);
}

TEST(Capture, TextFieldsKeepEveryRowItsWidth) {
    // A run name or host name with a comma or a line break would add
    // columns to, or split, every header row it stands in.
    vrix_test::start_capture(vrix_test::fixture("lpar-shared-a"), [] {
        g.show_smp = g.show_memory = g.show_kernel = g.show_lpar = 1;
    });
    vrix_test::CaptureBuffer out;
    g.run_name = "web,db\nprod";
    g.hostname = "h,1";
    g.argv = {"vrix", "-r", "web,db\nprod"};
    write_header_block(vrix_test::fixed_tm(0));
    vrix::write_section_headers();
    // Each prefix is paired with the number of fields its row must have. Exactly one row per
    // prefix shows that the line break split nothing, and the field count, commas plus one, that
    // the comma added no column.
    const std::vector<std::pair<std::string, size_t>> widths = {
        {"AAA,runname,", 3}, {"AAA,host,", 3},  {"AAA,command,", 3}, {"CPU001,", 6},
        {"CPU_ALL,CPU", 8},  {"MEM,Memory", 17}, {"PROC,Processes", 12}, {"LPAR,Shared", 21}};
    std::string text = out.text();
    for (const auto& [prefix, fields] : widths) {
        auto rows = vrix_test::rows_with(text, prefix);
        ASSERT_EQ(rows.size(), 1u) << prefix << "\n" << text;
        EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), ',') + 1, static_cast<long>(fields))
            << rows[0];
    }
    // The comma and the line break each become a blank, so the name stays readable as "web db
    // prod".
    EXPECT_NE(text.find("CPU_ALL,CPU Total web db prod,"), std::string::npos);
}

TEST(Capture, DefaultNamesNeverOverwriteAndFilesAreLocked) {
    // Two runs in the same minute: the second takes the first free number.
    // Two runs on one -F file: the second refuses it rather than mix rows.
    std::string dir = vrix_test::temp_dir();
    // Default names are relative, so the files land in the temporary directory. The test process
    // stays there afterwards.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    struct tm t = at(2026, 12, 21, 14, 5, 0);
    time_t when = mktime(&t);
    std::vector<std::string> names;
    for (int run = 0; run < 3; run++) {
        // Each reset stands for a new run, while the files of the earlier runs stay open and
        // locked.
        reset_state();
        g.hostname = "blue";
        g.debug = 1;
        testing::internal::CaptureStdout();
        ASSERT_EQ(open_capture(when), 0);
        std::string said = testing::internal::GetCapturedStdout();
        names.push_back(capture_name());
        // The first run finds its name free and so has nothing to report; the next two get _2 and
        // _3.
        if (run > 0) {
            EXPECT_NE(said.find("exists, writing " + names.back()), std::string::npos);
        }
        fputs("AAA,host,blue\n", fp);
        fflush(fp);  // kept open: its lock is held
    }
    EXPECT_EQ(names, (std::vector<std::string>{"blue_261221_1405.vrix", "blue_261221_1405_2.vrix",
                                               "blue_261221_1405_3.vrix"}));
    EXPECT_EQ(vrix_test::read_file(dir + "/blue_261221_1405.vrix"), "AAA,host,blue\n");

    reset_state();
    g.user_filename = "blue_261221_1405.vrix";
    // The flag has to go with the name: it selects the user's file name over the default one.
    g.user_filename_set = 1;
    testing::internal::CaptureStderr();
    // The lock is held by this same process, so it has to conflict between two opens within one
    // process. A POSIX record lock, which belongs to the process, would let this open through.
    EXPECT_EQ(open_capture(when), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "blue_261221_1405.vrix is being written by another run"),
              std::string::npos);
    // The refused run must not have emptied the file: any truncation has to wait until the lock is
    // obtained.
    EXPECT_EQ(vrix_test::read_file(dir + "/blue_261221_1405.vrix"), "AAA,host,blue\n");
}
