// What the program tells the user: the help's examples run as written, a
// capture names its file, -z makes its directory, the -g file is read only
// when it is a bounded regular file, and messages survive the curses screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/background.h"
#include "helpers.h"
#include "tmux.h"

using namespace vrix_test;

namespace {

const std::string disks_root = "VRIX_ROOT=" + fixture("disks-a");

std::vector<std::string> help_lines() { return lines_of(run_vrix({"-h"}).out); }

// The help lines after the one that holds `marker`, while they start with `lead`.
std::vector<std::string> lines_after(const std::string& marker, const std::string& lead) {
    std::vector<std::string> all = help_lines(), found;
    size_t i = 0;
    while (i < all.size() && all[i].find(marker) == std::string::npos) i++;
    for (i++; i < all.size() && all[i].rfind(lead, 0) == 0; i++) found.push_back(all[i].substr(lead.size()));
    return found;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The detached capture whose command line holds `word`: the process that
// leads its own group (the one that made itself leader when it left the terminal).
int detached_with(const std::string& word) {
    DIR* d = opendir("/proc");
    if (!d) return 0;
    int found = 0;
    while (dirent* e = readdir(d)) {
        int pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::string cmd = read_file("/proc/" + std::string(e->d_name) + "/cmdline");
        if (cmd.find(word) == std::string::npos) continue;
        std::string st = read_file("/proc/" + std::string(e->d_name) + "/stat");
        size_t close = st.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0, pgrp = 0;
        if (sscanf(st.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == pid &&
            state != 'Z')
            found = pid;
    }
    closedir(d);
    return found;
}

}  // namespace

// "export VRIX=..." of the full help: every key in it is one the program
// knows, and the run shows each panel those keys switch on.
TEST(HelpExamples, VrixVariableShowsItsPanels) {
    std::string keys;
    for (const std::string& l : lines_after("VRIX shell variable", "\t export VRIX="))
        if (keys.empty()) keys = l;
    ASSERT_FALSE(keys.empty());
    const std::map<char, std::string> panel = {
        {'c', " CPU Utilisation "}, {'m', " Memory Stats "},
        {'d', " Disk I/O "},        {'r', " Linux and Processor Details "},
        {'v', " Verbose Mode "},    {'t', " Top Processes "},
        {'n', " Network I/O "},     {'k', " Kernel Stats "},
    };
    TmuxRun run;
    run.cols = 160;
    run.rows = 200;
    run.env = {disks_root, "VRIX=" + keys};
    run.args = {"-s", "1"};
    Tmux t(run);
    ASSERT_TRUE(t.started());
    for (char k : keys) {
        ASSERT_TRUE(panel.count(k)) << "key '" << k << "' of VRIX=" << keys << " shows no panel";
        EXPECT_TRUE(t.wait_for(panel.at(k), 10000)) << k << "\n" << t.screen_text();
    }
    EXPECT_EQ(t.screen_text().find("Use these keys"), std::string::npos);
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

// The FIFO example of the full help, run as written (with the pipe in a
// directory of the test's own): the reader gets the rows it asks for.
TEST(HelpExamples, FifoExampleReadsTheRows) {
    std::vector<std::string> steps = lines_after("use a FIFO:", "\t   ");
    ASSERT_EQ(steps.size(), 3u);
    std::string dir = temp_dir();
    std::string pipe = dir + "/mypipe";
    std::string script = "cd " + dir + " || exit 1\n";
    for (std::string s : steps) {
        for (size_t at; (at = s.find("/tmp/mypipe")) != std::string::npos;) s.replace(at, 11, pipe);
        if (s.rfind("vrix ", 0) == 0) s = std::string(VRIX_BINARY) + s.substr(4);
        if (s.rfind("grep ", 0) == 0) s += " > " + dir + "/seen";
        script += s + "\n";
    }
    script += "echo $? > " + dir + "/status\n";
    write_file(dir + "/run.sh", script);
    pid_t sh = fork();
    ASSERT_GE(sh, 0);
    if (sh == 0) {
        putenv(const_cast<char*>(disks_root.c_str()));
        execl("/bin/sh", "sh", (dir + "/run.sh").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The capture runs 288 snapshots 300 s apart; once it has left the
    // terminal, SIGUSR2 makes the first snapshot its last.
    int capture = 0;
    for (int i = 0; i < 200 && !(capture = detached_with(pipe)); i++) sleep_ms(50);
    ASSERT_GT(capture, 0) << script;
    kill(capture, SIGUSR2);
    int st = 0;
    ASSERT_EQ(waitpid(sh, &st, 0), sh);
    EXPECT_EQ(read_file(dir + "/status"), "0\n") << script;
    std::string seen = read_file(dir + "/seen");
    EXPECT_EQ(rows_with(seen, "CPU_ALL,CPU Total").size(), 1u) << seen;
    EXPECT_EQ(rows_with(seen, "CPU_ALL,T0001,").size(), 1u) << seen;
    EXPECT_EQ(rows_with(seen, "CPU_ALL").size(), 2u) << seen;
}

TEST(CaptureStart, DetachedCaptureNamesItsFileOnStandardError) {
    std::string dir = temp_dir();
    auto r = run_vrix({"-f", "-p", "-s", "1", "-c", "1", "-m", dir}, {disks_root});
    ASSERT_EQ(r.status, 0) << r.err;
    int pid = atoi(r.out.c_str());
    EXPECT_EQ(r.out, std::to_string(pid) + "\n");  // the id alone, as scripts read it
    const std::string lead = "vrix: capturing to " + dir + "/";
    ASSERT_EQ(r.err.rfind(lead, 0), 0u) << r.err;
    ASSERT_EQ(r.err.back(), '\n');
    std::string file = r.err.substr(lead.size(), r.err.size() - lead.size() - 1);
    EXPECT_EQ(file.find('\n'), std::string::npos) << r.err;  // one line
    struct stat st {};
    EXPECT_EQ(stat((dir + "/" + file).c_str(), &st), 0) << file;
    for (int i = 0; i < 200 && kill(pid, 0) == 0; i++) sleep_ms(50);

    // Not detached (VRIXDEBUG): nothing to say, the terminal stays.
    r = run_vrix({"-F", "out", "-s", "0", "-c", "1"}, {disks_root, "VRIXDEBUG=1"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("capturing to"), std::string::npos) << r.err;
}

// -z writes into /var/perf/tmp, missing on a fresh machine: the directory and
// its parents are made, and what cannot be made is said in one line.
TEST(CaptureStart, CaptureDirectoryIsMadeWithItsParents) {
    std::string dir = temp_dir();
    mode_t was = umask(022);
    EXPECT_EQ(vrix::make_capture_dir(dir + "/var/perf/tmp"), 0);
    umask(was);
    for (const char* part : {"/var", "/var/perf", "/var/perf/tmp"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir + part).c_str(), &st), 0) << part;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << part;
        EXPECT_EQ(st.st_mode & 07777, 0755u) << part;
    }
    EXPECT_EQ(vrix::make_capture_dir(dir + "/var/perf/tmp"), 0);  // there already

    write_file(dir + "/file", "x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(vrix::make_capture_dir(dir + "/file/tmp"), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "vrix: cannot create " + dir + "/file: Not a directory; create " + dir +
                       "/file/tmp (mode 0755) or use -F\n");
}

TEST(GroupFile, OnlyABoundedRegularFileIsRead) {
    std::string dir = temp_dir();
    mkfifo((dir + "/fifo").c_str(), 0600);
    std::string big(1u << 20, 'a');
    big += "\n";
    write_file(dir + "/big", big);
    struct Case {
        std::string path, why;
    } cases[] = {
        {dir, "Is a directory"},
        {dir + "/fifo", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir + "/big", "too large: at most 1048576 bytes"},
    };
    for (const Case& c : cases) {
        auto r = run_vrix({"-F", "out", "-g", c.path, "-c", "1"}, {disks_root, "VRIXDEBUG=1"}, dir);
        EXPECT_EQ(r.status, 9) << c.path;
        EXPECT_EQ(r.err, "opening disk group file: " + c.why + "\nERROR: failed to open " + c.path + "\n");
    }
}

TEST(GroupFile, GroupsWithNoDiskAreSaid) {
    std::string dir = temp_dir();
    write_file(dir + "/groups", "db sda sdb\nempty zram0\nlonely\n");
    auto r = run_vrix({"-F", "out", "-g", dir + "/groups", "-s", "0", "-c", "1"},
                      {disks_root, "VRIXDEBUG=1"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "ERROR vrix:diskgroup file - failed to find disk=zram0 for group=empty disks known=5\n"
              "ERROR vrix:diskgroup file - group=lonely on line 3 has no disk\n");
}

// While curses runs, a message for the user is on the screen's bottom line,
// not written behind the screen; at the end all of them go to standard error.
TEST(MessageLine, ShownOnTheScreenThenAgainAtTheEnd) {
    std::string dir = temp_dir();
    write_file(dir + "/groups", "db zram0\nlonely\n");
    TmuxRun run;
    run.cols = 120;
    run.rows = 30;
    run.env = {disks_root};
    run.program = "/bin/sh";
    run.args = {"-c", "exec " + std::string(VRIX_BINARY) + " -g " + dir + "/groups -s 1 2>" + dir +
                          "/err"};
    Tmux t(run);
    ASSERT_TRUE(t.wait_for("Use these keys")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("has no disk")) << t.screen_text();
    auto s = t.screen();
    ASSERT_EQ(s.size(), 30u);
    EXPECT_EQ(s[29].rfind("+ ERROR vrix:diskgroup file - group=lonely on line 2 has no disk (+1 more at "
                          "the end) -",
                          0),
              0u)
        << s[29];
    EXPECT_EQ(read_file(dir + "/err"), "");
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(read_file(dir + "/err"),
              "ERROR vrix:diskgroup file - failed to find disk=zram0 for group=db disks known=5\n"
              "ERROR vrix:diskgroup file - group=lonely on line 2 has no disk\n");
}

// On an 80-column screen a long message is cut before the count of the others,
// which says they are not lost.
TEST(MessageLine, CountStaysOnANarrowScreen) {
    std::string dir = temp_dir();
    write_file(dir + "/groups", "db zram0\nlonely\n");
    TmuxRun run;
    run.env = {disks_root};
    run.args = {"-g", dir + "/groups", "-s", "1"};
    Tmux t(run);
    ASSERT_TRUE(t.wait_for("more at the end")) << t.screen_text();
    auto s = t.screen();
    ASSERT_EQ(s.size(), 24u);
    EXPECT_EQ(s[23], "+ ERROR vrix:diskgroup file - group=lonely on line 2 has (+1 more at the end) -+");
}

TEST(Usage, WrongOptionsExitNonZeroAfterTheShortUsage) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-Q"}, {"-c", "0"}, {"-s", "-3"}, {"-d", "100000000"}}) {
        auto r = run_vrix(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.out.rfind("\nHint: ", 0), 0u) << args[0];
        EXPECT_FALSE(r.err.empty()) << args[0];
    }
}
