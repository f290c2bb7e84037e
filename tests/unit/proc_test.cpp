// The per-process readers, state letters, command lines and their cleaning,
// the /proc scan and the UARG rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helpers.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "sections/proc.h"

using namespace vrix_test;

namespace {

// Fields 3 to 52 of a current kernel's stat line after "<pid> (<name>) ".
const char* const tail52 =
    "S 1 7 7 0 -1 4194560 11 0 2 0 150 30 0 0 20 -5 4 0 99 8192 3 18446744073709551615 1 2 3 0 "
    "0 0 0 0 0 0 0 0 17 1 0 0 9 0 0 0 0 0 0 0 0 0 0";

}  // namespace

TEST(ProcStat, Names) {
    struct Case {
        std::string text;
        int ok;
        const char* comm;
    } cases[] = {
        {std::string("42 (my prog) ") + tail52, 1, "my prog"},
        // a name holding ") " ends at the last one
        {std::string("43 (a) S 1 2) ") + tail52, 1, "a) S 1 2"},
        {std::string("44 () ") + tail52, 1, ""},
        {std::string("45 (") + std::string(70, 'x') + ") " + tail52, 1,
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
        {std::string("46 (nobracket ") + tail52, 0, nullptr},
        {std::string("x (bad) ") + tail52, 0, nullptr},
        {"", 0, nullptr},
    };
    for (const Case& c : cases) {
        vrix::procsinfo pi;
        ASSERT_EQ(vrix::parse_stat(c.text.c_str(), pi), c.ok) << c.text;
        if (c.ok) {
            EXPECT_STREQ(pi.pi_comm, c.comm) << c.text;
        }
    }
}

TEST(ProcStat, FieldsInOrder) {
    vrix::procsinfo pi;
    std::string t = std::string("42 (my prog) ") + tail52;
    ASSERT_EQ(vrix::parse_stat(t.c_str(), pi), 1);
    EXPECT_EQ(pi.pi_pid, 42);
    EXPECT_EQ(pi.pi_state, 'S');
    EXPECT_EQ(pi.pi_ppid, 1);
    EXPECT_EQ(pi.pi_pgrp, 7);
    EXPECT_EQ(pi.pi_tty_pgrp, -1);
    EXPECT_EQ(pi.pi_flags, 4194560ul);
    EXPECT_EQ(pi.pi_minflt, 11ul);
    EXPECT_EQ(pi.pi_majflt, 2ul);
    EXPECT_EQ(pi.pi_utime, 150ul);
    EXPECT_EQ(pi.pi_stime, 30ul);
    EXPECT_EQ(pi.pi_nice, -5);
    EXPECT_EQ(pi.pi_num_threads, 4);
    EXPECT_EQ(pi.pi_rlim_cur, 18446744073709551615ul);
    EXPECT_EQ(pi.pi_exit_signal, 17);
    EXPECT_EQ(pi.pi_cpu, 1);
    EXPECT_EQ(pi.pi_delayacct_blkio_ticks, 9ull);
}

TEST(ProcStat, FortyFieldRule) {
    // fields 3 to 42 must all be there; later ones are not read
    std::string full = std::string("42 (p) ") + tail52;
    size_t cut = full.size();
    for (int i = 0; i < 11; i++) cut = full.rfind(' ', cut - 1);  // drop fields 42..52
    std::string at41 = full.substr(0, cut);
    std::string at42 = full.substr(0, full.find(' ', cut + 1));
    vrix::procsinfo pi;
    EXPECT_EQ(vrix::parse_stat(at41.c_str(), pi), 0) << at41;
    EXPECT_EQ(vrix::parse_stat(at42.c_str(), pi), 1) << at42;
    EXPECT_EQ(pi.pi_delayacct_blkio_ticks, 9ull);
    std::string word = std::string("42 (p) S 1 x") + (tail52 + 5);
    EXPECT_EQ(vrix::parse_stat(word.c_str(), pi), 0);
    // out of range for an int: held at the limit, no undefined conversion
    std::string big = std::string("42 (p) S 99999999999") + (tail52 + 3);
    ASSERT_EQ(vrix::parse_stat(big.c_str(), pi), 1);
    EXPECT_EQ(pi.pi_ppid, 2147483647);
}

TEST(ProcStatm, FifthIsLibrarySixthIsData) {
    vrix::procsinfo pi;
    ASSERT_EQ(vrix::parse_statm("1 2 3 4 5 6 7\n", pi), 1);
    EXPECT_EQ(pi.statm_size, 1ul);
    EXPECT_EQ(pi.statm_resident, 2ul);
    EXPECT_EQ(pi.statm_share, 3ul);
    EXPECT_EQ(pi.statm_trs, 4ul);
    EXPECT_EQ(pi.statm_lrs, 5ul);
    EXPECT_EQ(pi.statm_drs, 6ul);
    EXPECT_EQ(pi.statm_dt, 7ul);
    EXPECT_EQ(vrix::parse_statm("1 2 3 4 5 6\n", pi), 0);
    EXPECT_EQ(vrix::parse_statm("", pi), 0);
}

TEST(ProcState, Letters) {
    EXPECT_STREQ(vrix::get_state('Z'), "Zombie   ");
    EXPECT_STREQ(vrix::get_state('D'), "DiskSleep");
    // other letters as the kernel writes them, not as numbers
    EXPECT_STREQ(vrix::get_state('I'), "I");
    EXPECT_STREQ(vrix::get_state('X'), "X");
    EXPECT_STREQ(vrix::get_state('\0'), "?");
}

TEST(ProcArgs, CommandLinesFromCmdline) {
    using namespace std::string_literals;
    struct Case {
        std::string file;  // the cmdline file's bytes
        std::string panel;
    } cases[] = {
        {"/usr/bin/daemon\0-d\0"s, "/usr/bin/daemon -d"},
        {"/opt/my prog\0--serve\0a,-b   c\0"s, "/opt/my prog --serve a,-b   c"},
        // a kernel thread or a zombie: its short name
        {""s, "short"},
        // a process that wrote its own title over its arguments
        {"sshd: admin [priv]\0\0\0\0"s, "sshd: admin [priv]"},
        {"a\0\0b\0"s, "a  b"},
        // a newline or tab in an argument does not end the row
        {"sh\0-c\0echo a\nb\tc\0"s, "sh -c echo a?b?c"},
        // only the start of a very long one
        {std::string(5000, 'x') + "\0"s, std::string(4095, 'x')},
    };
    std::string dir = temp_dir();
    fresh_state(dir);
    int pid = 100;
    for (const Case& c : cases) {
        write_proc(dir, {.pid = pid, .comm = "short", .cmdline = c.file});
        vrix::procsinfo pi;
        pi.pi_pid = pid++;
        snprintf(pi.pi_comm, sizeof pi.pi_comm, "short");
        EXPECT_EQ(vrix::args_lookup(pi), c.panel) << c.file;
    }
    // gone: its short name
    vrix::procsinfo pi;
    pi.pi_pid = 99;
    snprintf(pi.pi_comm, sizeof pi.pi_comm, "gone");
    EXPECT_EQ(vrix::args_lookup(pi), "gone");
}

TEST(ProcArgs, Cleaning) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"foo a,-b   c", "foo a,_b c"},
        {"x,+y,z -q", "x,_y,z -q"},
        {"  lead", " lead"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        vrix::clean_args(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(ProcArgs, OneUargRowPerProcessAfterOneHeading) {
    using namespace std::string_literals;
    std::string dir = temp_dir();
    write_proc(dir, {.pid = 5, .comm = "foo", .start = 50, .cmdline = "foo\0a,-b   c\0"s});
    CaptureBuffer out;
    start_capture(dir);
    auto proc = [](int pid, unsigned long start, const char* comm) {
        vrix::procsinfo pi;
        pi.pi_pid = pid;
        pi.pi_start_time = start;
        snprintf(pi.pi_comm, sizeof pi.pi_comm, "%s", comm);
        return pi;
    };
    vrix::args_output(proc(6, 60, "gone"), 3);  // ended before its command line was read
    vrix::args_output(proc(5, 50, "foo"), 3);
    vrix::args_output(proc(5, 50, "foo"), 4);
    vrix::args_output(proc(0, 0, "none"), 4);
    write_proc(dir, {.pid = 6, .comm = "bar", .start = 60, .cmdline = "bar\0"s});
    vrix::args_output(proc(6, 60, "bar"), 5);
    // pid 5 taken over by another program: a row of its own
    write_proc(dir, {.pid = 5, .comm = "kworker/0:1", .start = 90, .cmdline = ""});
    vrix::args_output(proc(5, 90, "kworker/0:1"), 6);
    EXPECT_EQ(out.text(),
              "UARG,+Time,PID,ProgName,FullCommand\n"
              "UARG,T0003,0000005,foo,foo a,_b c\n"
              "UARG,T0005,0000006,bar,bar\n"
              "UARG,T0006,0000005,kworker/0:1,kworker/0:1\n");
}

TEST(ProcArgs, ShortNameStandingForTheCommandLineKeepsTheRowWhole) {
    // a kernel thread has no command line and may name itself anything; its
    // name stands in the last field, where a line break would end the row
    std::string dir = temp_dir();
    write_proc(dir, {.pid = 7, .comm = "kw\nb,c\t", .start = 70, .cmdline = ""});
    CaptureBuffer out;
    start_capture(dir);
    vrix::procsinfo pi;
    pi.pi_pid = 7;
    pi.pi_start_time = 70;
    snprintf(pi.pi_comm, sizeof pi.pi_comm, "kw\nb,c\t");
    vrix::args_output(pi, 2);
    EXPECT_EQ(out.text(),
              "UARG,+Time,PID,ProgName,FullCommand\n"
              "UARG,T0002,0000007,kw b c ,kw?b,c?\n");
}

TEST(ProcArgs, WrittenSetHoldsOnlyLiveProcesses) {
    // pid 5 reused 10000 times: each process has its row, and the set keeps
    // only those still there
    std::string dir = temp_dir();
    write_proc(dir, {.pid = 5, .comm = "job", .cmdline = std::string("job\0", 4)});
    CaptureBuffer out;
    start_capture(dir);
    vrix::procsinfo pi;
    pi.pi_pid = 5;
    snprintf(pi.pi_comm, sizeof pi.pi_comm, "job");
    for (unsigned long start = 1; start <= 10000; start++) {
        pi.pi_start_time = start;
        vrix::args_forget_gone(&pi, 1);
        vrix::args_output(pi, 1);
        vrix::args_output(pi, 2);
        ASSERT_EQ(vrix::args_remembered(), 1u);
    }
    EXPECT_EQ(rows_with(out.text(), "UARG,T0001,0000005,job,job").size(), 10000u);
    vrix::args_forget_gone(nullptr, 0);
    EXPECT_EQ(vrix::args_remembered(), 0u);
}

TEST(ProcScan, CountsAndReadsProcessDirectories) {
    fresh_state(fixture("procs-b"));
    // six process directories; "1234" is a file
    EXPECT_EQ(vrix::getprocs(0), 6);
    vrix::switcher();
    vrix::p->procs.assign(10, vrix::procsinfo{});
    // the 39-field process is not counted
    EXPECT_EQ(vrix::getprocs(1), 5);
    // a table smaller than the processes is filled, not overrun
    vrix::p->procs.assign(2, vrix::procsinfo{});
    EXPECT_EQ(vrix::getprocs(1), 2);
}

TEST(ProcScan, ProcessGoneBetweenScanAndReadIsQuiet) {
    // the directory is still listed, its files are gone or read empty
    std::string dir = temp_dir();
    write_proc(dir, {.pid = 8, .comm = "live", .cmdline = ""});
    std::filesystem::create_directories(dir + "/proc/9");
    write_proc(dir, {.pid = 10, .comm = "nostatm", .cmdline = ""});
    std::filesystem::remove(dir + "/proc/10/statm");
    write_proc(dir, {.pid = 11, .comm = "empty", .cmdline = ""});
    write_file(dir + "/proc/11/stat", "");
    write_proc(dir, {.pid = 12, .comm = "emptystatm", .cmdline = ""});
    write_file(dir + "/proc/12/statm", "");
    fresh_state(dir);
    vrix::switcher();
    vrix::p->procs.assign(8, vrix::procsinfo{});
    testing::internal::CaptureStderr();
    EXPECT_EQ(vrix::getprocs(0), 5);
    EXPECT_EQ(vrix::getprocs(1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(vrix::p->procs[0].pi_comm, "live");
    EXPECT_STREQ(vrix::errorstr, "");
}
