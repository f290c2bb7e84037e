// The interactive screen in a real terminal (tmux), and the usage texts.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "helpers.h"
#include "panel_screen.h"
#include "tmux.h"

using namespace vrix_test;

namespace {

// Default environment of the runs: the program reads its system files from this tree, so the
// figures do not depend on the machine.
const std::string root = "VRIX_ROOT=" + fixture("basic");

// `n` characters of screen row `row` from column `col` ("" past the end).
std::string at(const std::vector<std::string>& s, size_t row, size_t col, size_t n) {
    // substr throws when the start is past the end; returning "" makes a short screen an ordinary
    // failed comparison.
    if (row >= s.size() || col >= s[row].size()) return "";
    return s[row].substr(col, n);
}

// Row `row` inside the side borders, without trailing blanks.
std::string inner(const std::vector<std::string>& s, size_t row) {
    // Below two characters, size() - 2 would wrap round to a huge length, so such rows count as
    // empty.
    if (row >= s.size() || s[row].size() < 2) return "";
    std::string l = s[row].substr(1, s[row].size() - 2);
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l;
}

// The line that closes the last panel: for 80 columns, 78 dashes between two bars. cols must be at
// least 2, as the subtraction is unsigned.
std::string rule(size_t cols) { return "|" + std::string(cols - 2, '-') + "|"; }

std::string short_hostname() {
    // One byte more than gethostname is told about, and zeroed, so the name is terminated even if
    // it was cut.
    char name[257] = {};
    gethostname(name, 256);
    std::string h = name;
    // Without a dot, find gives npos and substr returns the whole name.
    return h.substr(0, h.find('.'));
}

// A list given as env replaces the default, so callers that add VRIX= keys have to name the root
// again.
TmuxRun screen_run(int cols, int rows, const std::vector<std::string>& env = {root}) {
    TmuxRun run;
    run.cols = cols;
    run.rows = rows;
    run.env = env;
    return run;
}

// Checks the terminal helper on its own with a plain shell, so that a failure here points to the
// helper and not to the screen.
TEST(Tmux, TypesReadsScreenAndExitStatus) {
    TmuxRun run;
    run.program = "/bin/sh";
    // The read keeps the shell alive until a line is typed, which leaves time to look at the
    // screen; exit 3 is a status that success cannot be mistaken for.
    run.args = {"-c", "printf 'cols=%s rows=%s\\n' $(tput cols) $(tput lines); read x; exit 3"};
    run.cols = 90;
    run.rows = 30;
    Tmux t(run);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("cols=")) << t.screen_text();
    EXPECT_EQ(t.screen()[0], "cols=90 rows=30");
    // Blank rows count too: the screen always comes back with the terminal's full height.
    EXPECT_EQ(t.screen().size(), 30u);
    t.type("x");
    t.key("Enter");
    EXPECT_EQ(t.wait_exit(), 3);
}

TEST(Screen, HeaderLineAndWelcome) {
    Tmux t(screen_run(80, 24));
    ASSERT_TRUE(t.started());
    // The hint blinks: it is there on every other pass.
    ASSERT_TRUE(t.wait_for("[H for help]")) << t.screen_text();
    // All checks below use this one copy, so a refresh that takes the blinking hint away cannot
    // disturb them.
    auto s = t.screen();
    EXPECT_EQ(at(s, 0, 0, 15), "+vrix-14c------");
    EXPECT_EQ(at(s, 0, 15, 12), "[H for help]");
    std::string host = "Hostname=" + short_hostname();
    EXPECT_EQ(at(s, 0, 30, host.size()), host);
    // The number takes two places and may be padded with a blank: 8 + 2 + 5 characters make up the
    // 15 compared.
    EXPECT_TRUE(std::regex_match(at(s, 0, 52, 15), std::regex("Refresh=[ 0-9]{2}secs ")))
        << s[0];
    // Hours, minutes and seconds; the last group starts with 0 to 6, so a leap second of 60 still
    // matches.
    EXPECT_TRUE(std::regex_match(at(s, 0, 70, 8), std::regex("[0-2][0-9]:[0-5][0-9]\\.[0-6][0-9]")))
        << s[0];
    EXPECT_EQ(at(s, 0, 79, 1), "+");

    const std::string dashes(30, '-');
    EXPECT_EQ(at(s, 2, 3, 30), dashes);
    EXPECT_EQ(at(s, 9, 3, 30), dashes);
    // The banner stands between the dashed rows 2 and 9. Its shape is not fixed here: a row needs
    // at least one # and otherwise only blanks.
    for (int r = 3; r <= 8; r++) {
        std::string band = at(s, r, 3, 30);
        EXPECT_EQ(band.find_first_not_of("# "), std::string::npos) << "banner row " << r;
        EXPECT_NE(band.find('#'), std::string::npos) << "banner row " << r;
        // Four letters of 6 columns and three gaps of 2 make the 30 columns. From column 3 the
        // gaps fall at 9, 17 and 25.
        EXPECT_EQ(at(s, r, 9, 2), "  ") << "gap after V, row " << r;
        EXPECT_EQ(at(s, r, 17, 2), "  ") << "gap after R, row " << r;
        EXPECT_EQ(at(s, r, 25, 2), "  ") << "gap after I, row " << r;
    }
    EXPECT_EQ(at(s, 2, 40, 22), "For help type H or ...");
    EXPECT_EQ(at(s, 3, 40, 16), " vrix -?  - hint");
    EXPECT_EQ(at(s, 4, 40, 16), " vrix -h  - full");
    EXPECT_EQ(at(s, 6, 40, 32), "To start the same way every time");
    EXPECT_EQ(at(s, 7, 40, 26), " set the VRIX ksh variable");
    EXPECT_EQ(at(s, 11, 3, 43), "Use these keys to toggle statistics on/off:");
    EXPECT_EQ(at(s, 12, 3, 63), "   c = CPU        l = CPU Long-term   - = Faster screen updates");
    EXPECT_EQ(at(s, 17, 3, 46), "   h = more options                   q = Quit");
    // No panel yet: the closing rule sits under the welcome text.
    EXPECT_EQ(s[18], rule(80));
    EXPECT_EQ(s[23], "+" + std::string(78, '-') + "+");
}

// Runs the same screen with and without -b: the text must be equal and only the colour may differ.
TEST(Screen, BannerInColourOnlyWhileColourIsOn) {
    Tmux colour(screen_run(80, 24));
    ASSERT_TRUE(colour.wait_for("Use these keys")) << colour.screen_text();
    auto rows = lines_of(colour.screen_escapes());
    ASSERT_GT(rows.size(), 9u);
    // The escape sequence sets a green foreground. Both dashed rows and the banner's first and
    // last rows have to carry it.
    for (int r : {2, 3, 8, 9}) EXPECT_NE(rows[r].find("\033[32m"), std::string::npos) << r;
    EXPECT_EQ(rows[11].find("\033[32m"), std::string::npos);  // the key list is not green

    TmuxRun bw = screen_run(80, 24);
    bw.args = {"-b"};
    Tmux plain(bw);
    ASSERT_TRUE(plain.wait_for("Use these keys")) << plain.screen_text();
    EXPECT_EQ(plain.screen_escapes().find("\033[32m"), std::string::npos);
    // The comparison starts at row 1, since the clock and the hint in the header may differ
    // between two runs.
    auto a = plain.screen(), b = colour.screen();
    EXPECT_EQ(std::vector<std::string>(a.begin() + 1, a.end()),
              std::vector<std::string>(b.begin() + 1, b.end()));  // the same text below the clock
}

TEST(Screen, HelpPanelThenResizeRedraws) {
    Tmux t(screen_run(80, 24));
    ASSERT_TRUE(t.wait_for("Use these keys")) << t.screen_text();
    t.type("h");
    ASSERT_TRUE(t.wait_for(" HELP ")) << t.screen_text();
    // The welcome text has to give way when the first panel opens, so the panel starts directly
    // under the header.
    ASSERT_TRUE(t.wait_gone("Use these keys")) << t.screen_text();
    auto s = t.screen();
    EXPECT_EQ(at(s, 1, 0, 8), "| HELP -");
    EXPECT_EQ(at(s, 2, 6, 43), "key  --- statistics which toggle on/off ---");
    EXPECT_EQ(at(s, 3, 6, 25), "h = This help information");
    EXPECT_EQ(at(s, 10, 6, 52), "d = Disk I/O Graphs D=Stats      o = Disks %Busy Map");
    EXPECT_EQ(at(s, 15, 6, 16), "--- controls ---");
    EXPECT_EQ(at(s, 19, 6, 42), "0 = reset peak counts to zero (peak = \">\")");
    // The panel covers rows 1 to 20, the last of them blank, and the closing rule follows on row
    // 21.
    EXPECT_EQ(s[20], "|" + std::string(78, ' ') + "|");
    EXPECT_EQ(s[21], rule(80));
    // Every row of the panel is shown: no warning.
    EXPECT_EQ(s[23], "+" + std::string(78, '-') + "+");

    ASSERT_TRUE(t.resize(100, 30));
    // A redraw can be caught half done, so this waits until the height, the width and the corner
    // of the new size are all there.
    ASSERT_TRUE(t.wait_until([](const std::vector<std::string>& now) {
        return now.size() == 30 && now[0].size() == 100 && now[0].back() == '+' &&
               now[29].size() == 100;
    })) << t.screen_text();
    ASSERT_TRUE(t.wait_gone("Warning:")) << t.screen_text();
    s = t.screen();
    EXPECT_EQ(at(s, 0, 99, 1), "+") << t.screen_text();
    EXPECT_EQ(at(s, 1, 0, 8), "| HELP -");
    EXPECT_EQ(at(s, 2, 6, 43), "key  --- statistics which toggle on/off ---");
    // Same row as before the resize: the panel keeps its height and only the rule grows to the new
    // width.
    EXPECT_EQ(s[21], rule(100));
    EXPECT_EQ(s[29], "+" + std::string(98, '-') + "+");
}

TEST(Screen, ResourcesRows) {
    Tmux t(screen_run(120, 30));
    ASSERT_TRUE(t.wait_for("Use these keys")) << t.screen_text();
    t.type("r");
    ASSERT_TRUE(t.wait_for(" Linux and Processor Details ")) << t.screen_text();
    auto s = t.screen();
    // Release, version, machine and node name come from the running kernel even under VRIX_ROOT,
    // so the expected text is asked from the same call.
    struct utsname u;
    uname(&u);
    EXPECT_EQ(at(s, 1, 0, 31), "| Linux and Processor Details -");
    EXPECT_EQ(inner(s, 2),
              "    Linux: Linux version 5.14.0-362.el9.ppc64le (mockbuild@ppc-builder.example.com)");
    EXPECT_EQ(inner(s, 3),
              "    Build: (gcc (GCC) 11.4.1 20230605 (Red Hat 11.4.1-2), GNU ld version 2.35.2-42.el9)");
    // The label takes 11 characters and starts at column 5, after the border and four blanks.
    EXPECT_EQ(at(s, 4, 5, 11 + strlen(u.release)), std::string("Release  : ") + u.release);
    EXPECT_EQ(at(s, 5, 5, 11 + strlen(u.version)), std::string("Version  : ") + u.version);
    EXPECT_EQ(at(s, 6, 5, 50), "cpuinfo: cpu  : POWER9 (architected), altivec supp");
    EXPECT_EQ(inner(s, 7), "    cpuinfo: clock  : 2750.000000MHz");
    EXPECT_EQ(at(s, 8, 5, 39), "cpuinfo: revision : 2.2 (pvr 004e 1202)");
    EXPECT_EQ(at(s, 9, 5, 20), "cpuinfo: MMU  : Hash");
    EXPECT_EQ(at(s, 10, 5, 42), "phys/virt CPUs:  0  logical CPU (SMT):  2 ");
    EXPECT_EQ(at(s, 11, 5, 11 + strlen(u.machine)), std::string("Machine  : ") + u.machine);
    EXPECT_EQ(at(s, 12, 5, 11 + strlen(u.nodename)), std::string("Nodename : ") + u.nodename);
    // Four release rows (13 to 16) and four lsb_release rows (17 to 20). Only the labels are
    // compared, not the text after them.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(at(s, 13 + i, 5, 15), "/etc/*ease[" + std::to_string(i + 1) + "]: ");
        EXPECT_EQ(at(s, 17 + i, 5, 13), "lsb_release: ");
    }
    EXPECT_EQ(s[21], rule(120));
}

TEST(Screen, ResourcesWithShortFiles) {
    // The r in VRIX opens the panel from the start, with no key typed.
    Tmux t(screen_run(80, 24, {"VRIX_ROOT=" + fixture("screen-short"), "VRIX=r"}));
    ASSERT_TRUE(t.wait_for(" Linux and Processor Details ")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("phys/virt")) << t.screen_text();
    auto s = t.screen();
    auto row = [&](int r) { return inner(s, static_cast<size_t>(r)); };
    EXPECT_EQ(row(2), "    Linux: Linux version 3.10.0-test");  // a line without its newline
    // The first line has no build part, so its label stays with nothing after it; the row is not
    // dropped.
    EXPECT_EQ(row(3), "    Build:");
    EXPECT_EQ(row(6), "    cpuinfo: cpu  : POWER8E (raw), altivec supported");
    // The second and third cpuinfo rows find no line to show and keep only their label.
    EXPECT_EQ(row(7), "    cpuinfo:");
    EXPECT_EQ(row(8), "    cpuinfo:");
    // This row shows the last line with text, which here is also the first, so the same text
    // appears twice.
    EXPECT_EQ(row(9), "    cpuinfo: cpu  : POWER8E (raw), altivec supported");
    EXPECT_EQ(row(10), "    phys/virt CPUs:  6  logical CPU (SMT):  2");
}

// Covers the bottom edge: what is cut there, when the warning comes and when it must not.
TEST(Screen, FullScreenCutsLastPanelAndWarns) {
    Tmux t(screen_run(80, 25, {root, "VRIX=hr"}));
    ASSERT_TRUE(t.wait_for("Warning: Some Statistics may not be shown")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("Build:")) << t.screen_text();
    auto s = t.screen();
    // HELP on rows 1-22, the resources panel from row 21, cut at row 23.
    EXPECT_EQ(at(s, 1, 0, 8), "| HELP -");
    EXPECT_EQ(at(s, 21, 0, 31), "| Linux and Processor Details -");
    EXPECT_EQ(at(s, 22, 5, 6), "Linux:");
    EXPECT_EQ(at(s, 23, 5, 6), "Build:");
    // 10 characters, the 41 of the warning and 28 dashes, then the corner: 80 in all, so the text
    // replaces part of the border without moving it.
    EXPECT_EQ(s[24], "+---------Warning: Some Statistics may not be shown" + std::string(28, '-') + "+");

    // HELP ending two rows above the bottom, the verbose pad on 8 rows (all
    // shown) and on 7 (its last row cut): their spare rows stop inside the
    // border, and only a cut brings the warning.
    struct Edge {
        int rows;
        const char* keys;
        // Text to wait for before the bottom row is read; in the cut case it is the warning
        // itself.
        const char* last_text;
        bool cut;
    } edges[] = {{23, "VRIX=h", "reset peak counts", false},
                 {8, "VRIX=v", "Hostname=", false},
                 {7, "VRIX=v", "Warning:", true}};
    // A terminal of its own for each height, so nothing drawn at one size is left over in the
    // next.
    for (const auto& e : edges) {
        Tmux edge(screen_run(80, e.rows, {root, e.keys}));
        ASSERT_TRUE(edge.wait_for(e.last_text)) << edge.screen_text();
        s = edge.screen();
        if (e.cut)
            EXPECT_EQ(s[e.rows - 1], "+---------Warning: Some Statistics may not be shown" +
                                         std::string(28, '-') + "+")
                << e.keys;
        else
            EXPECT_EQ(s[e.rows - 1], "+" + std::string(78, '-') + "+") << e.keys << e.rows;
    }

    Tmux tall(screen_run(80, 50, {root, "VRIX=hr"}));
    ASSERT_TRUE(tall.wait_for("lsb_release")) << tall.screen_text();
    s = tall.screen();
    // With 50 rows both panels fit whole: HELP on rows 1 to 20, resources on 21 to 40, then the
    // rule.
    EXPECT_EQ(s[41], rule(80));
    EXPECT_EQ(tall.screen_text().find("Warning:"), std::string::npos);
}

// Keys in VRIX act before anything is drawn, which is why the welcome text never shows and a q
// there ends the run at once.
TEST(Screen, VrixKeysBeforeFirstPassAndQuit) {
    Tmux t(screen_run(80, 24, {root, "VRIX=r"}));
    ASSERT_TRUE(t.wait_for(" Linux and Processor Details ")) << t.screen_text();
    auto s = t.screen();
    EXPECT_EQ(at(s, 1, 0, 31), "| Linux and Processor Details -");  // no welcome text above it
    EXPECT_EQ(t.screen_text().find("Use these keys"), std::string::npos);
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0) << t.screen_text();

    Tmux quick(screen_run(80, 24, {root, "VRIX=cq"}));
    EXPECT_EQ(quick.wait_exit(), 0) << quick.screen_text();
    // No header line either: the q is taken before the first pass can draw one.
    EXPECT_EQ(quick.screen_text().find("Hostname="), std::string::npos);
}

// A screen smaller than a panel row: the rows are still formatted whole (the
// NFS panel first writes rows of 80 blanks).
TEST(Screen, TinyTerminalRunsToTheEnd) {
    struct Case {
        int cols, rows;
        const char* keys;
    };
    // From a small screen to one hardly larger than its borders, first with one panel and then
    // with many keys together.
    for (const Case& c : {Case{10, 5, "N"}, Case{3, 2, "N"}, Case{3, 2, "hrcmkVLlpnZN"}}) {
        TmuxRun run = screen_run(c.cols, c.rows, {root, std::string("VRIX=") + c.keys});
        // Three passes of one second, after which the program stops by itself; no key is typed, so
        // a hang or a crash shows in the exit status.
        run.args = {"-s", "1", "-c", "3"};
        Tmux t(run);
        EXPECT_EQ(t.wait_exit(), 0) << c.cols << "x" << c.rows << " keys " << c.keys;
    }
}

TEST(Usage, HintAndFullHelp) {
    const std::string hint =
        "\nHint: vrix [-h] [-s <seconds>] [-c <count>] [-f -d <disks> -t -r <name>] [-x]\n\n"
        "\t-h            FULL help information\n"
        "\tInteractive-Mode:\n"
        "\tread startup banner and type: \"h\" once it is running\n"
        "\tFor Data-Collect-Mode (-f)\n"
        "\t-f            spreadsheet output format [note: default -s300 -c288]\n"
        "\toptional\n"
        "\t-s <seconds>  between refreshing the screen [default 2]\n"
        "\t-c <number>   of refreshes [default millions]\n"
        "\t-d <disks>    to increase the number of disks [default 256, at most 65536]\n"
        "\t-t            spreadsheet includes top processes\n"
        "\t-x            capacity planning (15 min for 1 day = -ft -s 900 -c 96)\n"
        "\n";
    RunResult r = run_vrix({"-?"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, hint);

    r = run_vrix({"-h"});
    EXPECT_EQ(r.status, 0);
    // The hint comes first in the full help too. This must hold before the text is cut at the
    // hint's length below.
    ASSERT_EQ(r.out.substr(0, hint.size()), hint);
    auto lines = lines_of(r.out.substr(hint.size()));
    // The indexes below reach 125, so a different count stops the test here. A line added to the
    // help shifts every index after it, and those need changing along with this number.
    ASSERT_EQ(lines.size(), 126u);  // 7 of them -i
    EXPECT_EQ(lines[0], "Version - vrix 14c");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "For Interactive-Mode");
    EXPECT_EQ(lines[21], "\texample: vrix -s 1 -c 100");
    EXPECT_EQ(lines[22], "");
    EXPECT_EQ(lines[26], "\t\t\t output file is <hostname>_YYMMDD_HHMM.vrix");
    EXPECT_EQ(lines[47], "\t\t vrix -f -t -r Test1 -s30 -c120");
    EXPECT_EQ(lines[48], "");
    EXPECT_EQ(lines[86], "\tj   = File Systems ");
    EXPECT_EQ(lines[87], "\tF   = File Systems: pseudo ones (proc, sysfs, cgroup ...) shown or hidden");
    EXPECT_EQ(lines[90], "\ta   = Control Groups (cgroup v2): CPU, memory, I/O per cgroup");
    EXPECT_EQ(lines[100], "\t0   = reset peak counts to zero (peak = \">\")");
    EXPECT_EQ(lines[119], "\t   1) vrix version like: 14c");
    EXPECT_EQ(lines[125], "\tNo warranty given or implied.");
}

}  // namespace


TEST(Screen, KeysActAtOnceAndNoIntervalStillQuits) {
    // A key typed in a 30-second interval redraws the screen at once, every
    // time: waiting for the next whole second would miss these bounds.
    TmuxRun run = screen_run(80, 24);
    run.args = {"-s", "30"};
    Tmux t(run);
    ASSERT_TRUE(t.wait_for("Use these keys")) << t.screen_text();
    // Each h toggles the panel: even rounds must show it and odd rounds must remove it, so the
    // fifth round leaves it open.
    for (int i = 0; i < 5; i++) {
        t.type("h");
        if (i % 2 == 0)
            ASSERT_TRUE(t.wait_for(" HELP ", 700)) << i << "\n" << t.screen_text();
        else
            ASSERT_TRUE(t.wait_gone(" HELP ", 700)) << i << "\n" << t.screen_text();
    }
    // q must also work in the middle of the 30-second interval.
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);

    // No interval: passes back to back, and "q" still ends the run.
    run.args = {"-s", "0"};
    // With no pause between passes there is no waiting time in which to read keys, yet the q still
    // has to be noticed.
    Tmux fast(run);
    ASSERT_TRUE(fast.wait_for("Hostname=")) << fast.screen_text();
    fast.type("q");
    EXPECT_EQ(fast.wait_exit(5000), 0);
}

namespace {
// True for a row with both borders and only blanks between: the first character after the left
// border that is not a blank must be the right border itself.
bool blank_inside(const std::string& row) {
    return row.size() >= 2 && row.front() == '|' && row.back() == '|' &&
           row.find_first_not_of(' ', 1) == row.size() - 1;
}
}  // namespace

TEST(Screen, HiddenPanelLeavesNothingBehind) {
    // The error panel goes by itself after three passes; its rows and its
    // closing rule must go with it.
    TmuxRun run = screen_run(80, 24, {"VRIX_ROOT=" + fixture("screen-rates"), "VRIX=n"});
    // A one-second interval lets the three passes go by without any key.
    run.args = {"-s", "1"};
    Tmux t(run);
    ASSERT_TRUE(t.wait_for("Network Error Counters")) << t.screen_text();
    auto s = t.screen();
    // While both panels stand, the rule is on row 7; once the error panel has gone it must move up
    // to row 4.
    EXPECT_EQ(s[7], rule(80)) << t.screen_text();
    ASSERT_TRUE(t.wait_gone("Network Error Counters")) << t.screen_text();
    s = t.screen();
    EXPECT_EQ(at(s, 1, 0, 14), "| Network I/O ");
    EXPECT_EQ(s[4], rule(80)) << t.screen_text();
    // Rows 5 to 22 are everything between the new rule and the bottom border, so a rule left
    // behind on row 7 would be found.
    for (size_t r = 5; r < 23; r++) EXPECT_TRUE(blank_inside(s[r])) << r << "\n" << t.screen_text();
}

TEST(Screen, WideScreenFlowsIntoColumns) {
    // HELP (20 rows) and the resources panel (20) fill the first column of a
    // 50-row screen; memory (11) does not fit below them and starts the
    // second column, kernel follows it there.
    const std::vector<std::string> env = {"VRIX_ROOT=" + fixture("screen-rates"), "VRIX=hrmk"};
    Tmux wide(screen_run(160, 50, env));
    ASSERT_TRUE(wide.wait_for("Kernel Stats")) << wide.screen_text();
    ASSERT_TRUE(wide.wait_for("RunQueue")) << wide.screen_text();
    auto s = wide.screen();
    EXPECT_EQ(at(s, 1, 0, 8), "| HELP -");
    EXPECT_EQ(at(s, 21, 0, 31), "| Linux and Processor Details -");
    // The first column has only rows 41 to 48 left, 8 for the 11 that memory needs. The second
    // column begins at 80 with a blank where the first has its bar.
    EXPECT_EQ(at(s, 1, 80, 16), "  Memory Stats -");
    EXPECT_EQ(at(s, 12, 80, 16), "  Kernel Stats -");
    // Each column is as wide as an 80-column screen, rules and all.
    EXPECT_EQ(at(s, 1, 77, 5), "--   ");
    // The first column's rule ends at column 78 and two blanks follow: the right border belongs to
    // the screen's edge, not to each column.
    EXPECT_EQ(at(s, 41, 0, 81), "|" + std::string(78, '-') + "  ");
    // Memory fills rows 1 to 11 and kernel 12 to 16, so the second column closes on row 17, well
    // above the first.
    EXPECT_EQ(at(s, 17, 80, 80), " " + std::string(78, '-') + "|");
    for (size_t r = 18; r < 49; r++)
        EXPECT_EQ(at(s, r, 80, 80), std::string(79, ' ') + "|") << r << "\n" << wide.screen_text();
    EXPECT_EQ(wide.screen_text().find("Warning:"), std::string::npos);

    // At 80 columns the panels stand in one column as before: HELP, then the
    // resources panel cut at the bottom.
    Tmux narrow(screen_run(80, 24, env));
    ASSERT_TRUE(narrow.wait_for("Warning: Some Statistics may not be shown")) << narrow.screen_text();
    s = narrow.screen();
    EXPECT_EQ(at(s, 1, 0, 8), "| HELP -");
    EXPECT_EQ(at(s, 21, 0, 31), "| Linux and Processor Details -");
    // Once the screen is full, later panels are not drawn at all.
    EXPECT_EQ(narrow.screen_text().find("Memory Stats"), std::string::npos);
}

TEST(Screen, ShrunkPanelComesBackToItsColumn) {
    // HELP and the resources panel fill rows 1-40; ten interfaces do not fit
    // below them and start the second column. Down to one interface the panel
    // fits under them again, on the very next refresh.
    std::string root = copy_tree("screen-rates");
    // The nine lines added below, together with lo, make the ten interfaces.
    std::string lo = read_file(root + "/proc/net/dev"), many = lo;
    for (int i = 0; i < 9; i++)
        many += "  eth" + std::to_string(i) +
                ":    3267      29    0    0    0     0          0         0     3267      29    0"
                "    0    0     0       0          0\n";
    write_file(root + "/proc/net/dev", many);
    TmuxRun run = screen_run(160, 50, {"VRIX_ROOT=" + root, "VRIX=hrn"});
    // With an hour between refreshes, the only redraw after the file changes is the one that the
    // typed blank asks for.
    run.args = {"-s", "3600"};
    Tmux t(run);
    ASSERT_TRUE(t.wait_for("Network I/O")) << t.screen_text();
    auto s = t.screen();
    // Must hold first: if the panel were not in the second column now, finding it gone from there
    // later would prove nothing.
    ASSERT_EQ(at(s, 1, 80, 14), "  Network I/O ") << t.screen_text();
    write_file(root + "/proc/net/dev", lo);
    t.type(" ");
    // First wait for any change from the old screen, then for the title to leave the second
    // column, so a half-drawn screen is not taken for the result.
    ASSERT_TRUE(t.wait_change(s)) << t.screen_text();
    ASSERT_TRUE(t.wait_until([](const std::vector<std::string>& l) {
        return at(l, 1, 80, 14) != "  Network I/O ";
    })) << t.screen_text();
    s = t.screen();
    // The resources panel ends on row 40, so the panel now stands directly below it.
    EXPECT_EQ(at(s, 41, 0, 14), "| Network I/O ") << t.screen_text();
}
