// Capture runs of the built binary over a fixture kernel.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "helpers.h"

using namespace vrix_test;

namespace {

// One ready-made NAME=value entry, used in the environment lists and handed to putenv() where a
// test forks by itself.
const std::string root = "VRIX_ROOT=" + fixture("basic");

// A shell script that appends its arguments to `log`, after sleeping `secs`.
std::string recorder(const std::string& dir, const std::string& name, const std::string& log,
                     int secs = 0) {
    std::string path = dir + "/" + name;
    // The line is appended only after the sleep, so a script killed while it still sleeps logs
    // nothing. Each finished run adds one line with all its arguments, which lets the tests
    // compare the whole log with the expected sequence of tags.
    write_file(path, "#!/bin/sh\nsleep " + std::to_string(secs) + "\necho \"$@\" >> " + log + "\n");
    // The command is started by its path, which needs the execute bit.
    chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

TEST(CaptureRun, FileFramingRowByRow) {
    std::string dir = temp_dir();
    // USER is set here so that the AAA,user row has a value the test can know.
    auto r = run_vrix({"-F", "out.vrix", "-s", "1", "-c", "2"}, {root, "VRIXDEBUG=1", "USER=tester"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = lines_of(read_file(dir + "/out.vrix"));
    // The loop below indexes the first 20 rows without a check of its own, so a short file must
    // end the test here.
    ASSERT_GT(rows.size(), 40u);
    const char* aaa[] = {"AAA,progname,", "AAA,command,", "AAA,version,14c", "AAA,disks_per_line,150",
                         "AAA,max_disks,256,set by -d option", "AAA,disks,", "AAA,host,",
                         "AAA,user,tester", "AAA,OS,Linux,", "AAA,runname,", "AAA,time,",
                         "AAA,date,", "AAA,interval,1", "AAA,snapshots,2", "AAA,cpus,2,2",
                         "AAA,CPU ID length,3", "AAA,proc_stat_variables,", "AAA,note0,",
                         "AAA,note1,", "AAA,note2,"};
    // rfind(text, 0) can match only at position 0, which makes it a prefix test. Rows whose tail
    // depends on the machine or the time, such as the host and date, are therefore checked by name
    // and order only.
    for (size_t i = 0; i < 20; i++) EXPECT_EQ(rows[i].rfind(aaa[i], 0), 0u) << i << ": " << rows[i];
    // Each argument is followed by a blank, the last one too, hence the blank at the end of the
    // expected row.
    EXPECT_EQ(rows[1], std::string("AAA,command,") + VRIX_BINARY + " -F out.vrix -s 1 -c 2 ");

    // BBBP rows numbered from 000 without gaps, the first is the release title.
    auto bbbp = rows_with(read_file(dir + "/out.vrix"), "BBBP,");
    ASSERT_FALSE(bbbp.empty());
    EXPECT_EQ(bbbp[0], "BBBP,000,/etc/release");
    for (size_t i = 0; i < bbbp.size(); i++) {
        char num[32];
        // The width is a minimum: row 7 gives "BBBP,007," and row 1000 would give four digits.
        snprintf(num, sizeof num, "BBBP,%03zu,", i);
        // One gap would shift every number after it, so the first mismatch ends the test instead
        // of reporting all the later rows as well.
        ASSERT_EQ(bbbp[i].rfind(num, 0), 0u) << bbbp[i];
    }
    EXPECT_NE(read_file(dir + "/out.vrix").find(",netstat -r\n"), std::string::npos);

    // The time rows come after every header and configuration row.
    auto zzzz = rows_with(read_file(dir + "/out.vrix"), "ZZZZ,");
    // Two snapshots, two time rows. This also guarantees that the search loop below finds a ZZZZ
    // row and stops inside the vector.
    ASSERT_EQ(zzzz.size(), 2u);
    EXPECT_EQ(zzzz[0].rfind("ZZZZ,T0001,", 0), 0u);
    EXPECT_EQ(zzzz[1].rfind("ZZZZ,T0002,", 0), 0u);
    size_t first_z = 0;
    while (rows[first_z].rfind("ZZZZ,", 0) != 0) first_z++;
    for (size_t i = first_z; i < rows.size(); i++) {
        EXPECT_NE(rows[i].rfind("AAA", 0), 0u);
        EXPECT_NE(rows[i].rfind("BBBP", 0), 0u);
    }
}

TEST(CaptureRun, RrdVariantHasNoHeaderBlockOrTimeRows) {
    std::string dir = temp_dir();
    auto r = run_vrix({"-R", "-F", "out.rrd", "-s", "1", "-c", "2"}, {root, "VRIXDEBUG=1"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir + "/out.rrd");
    EXPECT_TRUE(rows_with(text, "AAA").empty());
    EXPECT_TRUE(rows_with(text, "ZZZZ").empty());
    // The configuration rows stay in this variant; what goes is the AAA block and the time rows.
    EXPECT_FALSE(rows_with(text, "BBBP,000,/etc/release").empty());
}

TEST(CaptureRun, StartUpFailures) {
    std::string dir = temp_dir();
    auto r = run_vrix({"-F", dir + "/no/such/dir/out", "-c", "1"}, {root});
    EXPECT_EQ(r.status, 42);
    EXPECT_NE(r.err.find("vrix: failed to open output file"), std::string::npos);
    // The attempted name goes to standard output and the failure to standard error, so the two
    // streams are compared separately.
    EXPECT_EQ(r.out, "vrix: output filename=" + dir + "/no/such/dir/out\n");

    r = run_vrix({"-m", dir + "/missing", "-f"}, {root});
    // A parent sees only the low eight bits of an exit status: 993 is 3 * 256 + 225, so 225
    // arrives.
    EXPECT_EQ(r.status, 993 & 0xff);
    EXPECT_EQ(r.out, "Directory attempted was:" + dir + "/missing\n");
}

TEST(CaptureRun, DefaultNameInMinusMDirectoryAndDetachedWithPid) {
    std::string dir = temp_dir();
    // VRIXDEBUG is left out here, unlike in most tests of this file: the started process returns
    // at once with a pid on its output, and a background process does the capture.
    auto r = run_vrix({"-f", "-p", "-s", "1", "-c", "1", "-m", dir}, {root});
    ASSERT_EQ(r.status, 0);
    // atoi() gives 0 when the output does not begin with a number, which the next check catches.
    // The loop below probes this pid with signal 0, which delivers nothing and only tells whether
    // the process exists, up to 200 times 100 ms, so about 20 seconds.
    int pid = atoi(r.out.c_str());
    EXPECT_GT(pid, 0) << r.out;
    // The background process finishes the capture on its own.
    for (int i = 0; i < 200 && kill(pid, 0) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string listing;
    FILE* pop = popen(("ls " + dir).c_str(), "r");
    char buf[256];
    while (fgets(buf, sizeof buf, pop)) listing += buf;
    pclose(pop);
    // Zero-filled and one byte longer than the length passed on, so the name stays terminated even
    // if it is cut off.
    char host[256] = {};
    gethostname(host, 255);
    // The file name starts with the short host name: "node1.lan" is cut to "node1" and the file
    // must begin with "node1_".
    if (char* dot = strchr(host, '.')) *dot = '\0';
    ASSERT_EQ(listing.rfind(std::string(host) + "_", 0), 0u) << listing;
    EXPECT_NE(listing.find(".vrix"), std::string::npos);
    // The directory was new and empty, so the first line of the listing is the capture file.
    std::string file = dir + "/" + listing.substr(0, listing.find('\n'));
    EXPECT_EQ(rows_with(read_file(file), "ZZZZ,T0001,").size(), 1u);
}

TEST(CaptureRun, SnapshotCommandGetsTagOrTime) {
    std::string dir = temp_dir();
    std::string snap = recorder(dir, "snap", dir + "/snap.log");
    std::string start = recorder(dir, "start", dir + "/start.log");
    auto r = run_vrix({"-F", "out", "-s", "1", "-c", "2"},
                      {root, "VRIXDEBUG=1", "VRIX_SNAP=" + snap, "VRIX_START=" + start + " ignored"},
                      dir);
    ASSERT_EQ(r.status, 0);
    // The command runs beside the capture and may write its line after vrix has exited, so the log
    // is waited for before it is compared.
    ASSERT_TRUE(wait_for_text(dir + "/snap.log", "T0002", 5));
    EXPECT_EQ(read_file(dir + "/snap.log"), "T0001\nT0002\n");
    // The start command runs once, not per snapshot. Its setting had the word "ignored" after the
    // path, and the log shows that this word is not passed on: the tag is the only argument.
    EXPECT_EQ(read_file(dir + "/start.log"), "T0001\n");

    // A new directory, so that the log of the first half cannot satisfy the checks of the second.
    dir = temp_dir();
    snap = recorder(dir, "snap", dir + "/snap.log");
    r = run_vrix({"-F", "out", "-s", "1", "-c", "1"},
                 {root, "VRIXDEBUG=1", "VRIX_SNAP=" + snap, "VRIX_TIMESTAMP=1"}, dir);
    // The time is not known beforehand, so the end of the line is the sign that the script has
    // written it.
    ASSERT_TRUE(wait_for_text(dir + "/snap.log", "\n", 5));
    std::string arg = read_file(dir + "/snap.log");
    // hh:mm:ss,dd,mm,yyyy
    ASSERT_EQ(arg.size(), 20u) << arg;
    EXPECT_EQ(arg[2], ':');
    EXPECT_EQ(arg[8], ',');
    EXPECT_EQ(arg[14], ',');
}

TEST(CaptureRun, SnapshotCommandEveryNthAndOverlapKilled) {
    std::string dir = temp_dir();
    std::string snap = recorder(dir, "snap", dir + "/snap.log");
    auto r = run_vrix({"-F", "out", "-s", "1", "-c", "6"},
                      {root, "VRIXDEBUG=1", "VRIX_SNAP=" + snap, "VRIX_ONE_IN=3"}, dir);
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(wait_for_text(dir + "/snap.log", "T0006", 5));
    // With one in three, six snapshots start the command at the third and sixth only, so the first
    // run is at T0003 and not at T0001.
    EXPECT_EQ(read_file(dir + "/snap.log"), "T0003\nT0006\n");

    // A command that outlives the interval is killed at its next turn.
    dir = temp_dir();
    // 30 seconds against an interval of one: the command of snapshot 1 is sure to be running still
    // when snapshot 2 wants to start its own.
    snap = recorder(dir, "slow", dir + "/slow.log", 30);
    r = run_vrix({"-F", "out", "-s", "1", "-c", "2"}, {root, "VRIXDEBUG=1", "VRIX_SNAP=" + snap}, dir);
    ASSERT_EQ(r.status, 0);
    std::string text = read_file(dir + "/out");
    // The row carries the tag of the snapshot that found the old child, T0002, not of the one that
    // started it. The first snapshot has no earlier child, so no row may exist for T0001.
    EXPECT_EQ(rows_with(text, "ERROR,T0002, Starting snap command \"" + snap +
                                  "\" failed as previous child still running - killing it now")
                  .size(),
              1u)
        << text.substr(text.find("ZZZZ"));
    EXPECT_TRUE(rows_with(text, "ERROR,T0001").empty());
}

TEST(CaptureRun, InterruptedSleepIsRecordedAndResumed) {
    std::string dir = temp_dir();
    // The command lasts about one second, so that its end falls inside the three-second wait and
    // interrupts it.
    std::string snap = recorder(dir, "quick", dir + "/quick.log", 1);
    auto t0 = std::chrono::steady_clock::now();
    auto r = run_vrix({"-F", "out", "-s", "3", "-c", "2"}, {root, "VRIXDEBUG=1", "VRIX_SNAP=" + snap}, dir);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(r.status, 0);
    std::string text = read_file(dir + "/out");
    // The command of snapshot 1 ends about a second into the wait; the one of
    // snapshot 2 ends in the last wait, which is not resumed and not recorded.
    // (The seconds left depend on how fast the command starts.)
    auto err = rows_with(text, "ERROR,T0001,sleep got interrupted:ret was ");
    ASSERT_EQ(err.size(), 1u) << text.substr(text.find("ZZZZ"));
    // The first number is what sleep() returns, the whole seconds left: 3 minus about 1 gives 2,
    // or 1 if the command was slow to start. errno 4 is EINTR on Linux.
    EXPECT_TRUE(err[0] == "ERROR,T0001,sleep got interrupted:ret was 2, errno was 4" ||
                err[0] == "ERROR,T0001,sleep got interrupted:ret was 1, errno was 4")
        << err[0];
    EXPECT_TRUE(rows_with(text, "ERROR,T0002").empty());
    // Resumed, the first wait takes its full 3 seconds and the last ends with its command after
    // about 1, some 4 in all. Cut short, both would last about 1 second, some 2 in all. 3.4
    // separates the two cases.
    EXPECT_GE(secs, 3.4);  // the first wait was resumed, not cut short
}

TEST(CaptureRun, SigusrEndsAfterTheSnapshotAndRunsEndCommand) {
    std::string dir = temp_dir();
    std::string end = recorder(dir, "end", dir + "/end.log");
    // The long interval keeps the run in its first wait, so the signal below is what ends it and
    // not the snapshot count.
    pid_t pid = start_vrix({"-F", "out", "-s", "30", "-c", "100"}, {root, "VRIXDEBUG=1", "VRIX_END=" + end}, dir);
    ASSERT_TRUE(wait_for_text(dir + "/out", "ZZZZ,T0001", 20));
    // The time row appears while the snapshot is still being written. The pause lets the rest
    // follow and the run reach its wait before the signal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGUSR2);
    EXPECT_EQ(wait_vrix(pid), 0);
    std::string text = read_file(dir + "/out");
    // An end by signal also breaks off the sleep, but it must not leave the row that an
    // interrupted and resumed wait leaves.
    EXPECT_TRUE(rows_with(text, "ERROR,T0001").empty());  // T0000: the tree's missing files
    EXPECT_TRUE(rows_with(text, "ZZZZ,T0002").empty());
    // The end command gets the tag of the last snapshot taken.
    EXPECT_EQ(read_file(dir + "/end.log"), "T0001\n");
}

TEST(CaptureRun, SigintEndsAtOnceWithoutEndCommand) {
    std::string dir = temp_dir();
    std::string end = recorder(dir, "end", dir + "/end.log");
    pid_t pid = start_vrix({"-F", "out", "-s", "30", "-c", "100"}, {root, "VRIXDEBUG=1", "VRIX_END=" + end}, dir);
    ASSERT_TRUE(wait_for_text(dir + "/out", "ZZZZ,T0001", 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    EXPECT_EQ(wait_vrix(pid), 0);
    // Far below the 30-second interval, so passing means the wait was abandoned, with some room
    // for a slow machine.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 3.0);
    // Only the script creates this log, so empty text means that the end command never ran.
    EXPECT_EQ(read_file(dir + "/end.log"), "");
    // Every row that made it to the file is whole.
    std::string text = read_file(dir + "/out");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
}

// Started from a shell with its standard descriptors closed: the /proc files
// opened before detaching must survive the detach (which points 0-2 at the
// null device), or every later reading of them comes back empty.
TEST(CaptureRun, ClosedStandardDescriptorsLoseNoReadings) {
    std::string dir = temp_dir();
    // exec makes vrix take the place of the shell, so the pid from fork() is the one whose status
    // is waited for. With descriptors 0 to 2 closed, the next files opened get these low numbers,
    // which is the case under test.
    std::string cmd = std::string("exec ") + VRIX_BINARY + " -F " + dir + "/out -s 1 -c 2 <&- >&- 2>&-";
    pid_t pid = fork();
    if (pid == 0) {
        // putenv() keeps the pointer it is given, so it gets a copy of its own. This is the child,
        // so the test process keeps its environment.
        putenv(strdup(root.c_str()));
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl() fails. _exit() leaves without running the exit handlers and
        // flushing the output buffers copied from the test process.
        _exit(127);
    }
    // This is the process that was started; the capture goes on in the background after it, hence
    // the waits on the file.
    EXPECT_EQ(wait_vrix(pid), 0);
    ASSERT_TRUE(wait_for_text(dir + "/out", "ZZZZ,T0002", 20));
    // The PROC row follows the time row in a snapshot, so seeing ZZZZ,T0002 does not yet mean that
    // this one is written.
    ASSERT_TRUE(wait_for_text(dir + "/out", "PROC,T0002", 5));
    auto proc = rows_with(read_file(dir + "/out"), "PROC,T0002,");
    ASSERT_EQ(proc.size(), 1u);
    EXPECT_EQ(proc[0].rfind("PROC,T0002,2,0,", 0), 0u) << proc[0];  // procs_running, procs_blocked
}

// The user's commands get no descriptor of the capture file or the /proc cache.
TEST(CaptureRun, CommandsInheritNoCaptureOrCacheDescriptors) {
    std::string dir = temp_dir();
    std::string path = dir + "/fds";
    // $$ is the script's own pid, so ls lists what the command inherited and not just its own
    // descriptors. With -l the link targets are shown, which puts the names of the open files into
    // the log.
    write_file(path, "#!/bin/sh\nls -l /proc/$$/fd/ > " + dir + "/fds.log\n");
    chmod(path.c_str(), 0755);
    auto r = run_vrix({"-F", "out.vrix", "-s", "1", "-c", "1"},
                      {root, "VRIXDEBUG=1", "VRIX_SNAP=" + path}, dir);
    ASSERT_EQ(r.status, 0);
    // "total" heads the output of ls -l.
    ASSERT_TRUE(wait_for_text(dir + "/fds.log", "total", 5));
    std::string fds = read_file(dir + "/fds.log");
    EXPECT_EQ(fds.find("out.vrix"), std::string::npos) << fds;
    // ls prints no directory name for a single argument, so "/proc/" could only come from the
    // target of an open descriptor. Files below the fixture's own proc directory would match too.
    EXPECT_EQ(fds.find("/proc/"), std::string::npos) << fds;
}
