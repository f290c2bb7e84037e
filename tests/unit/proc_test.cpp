// The per-process readers, state letters, command lines and their cleaning,
// the /proc scan and the UARG rows.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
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

TEST(ProcIo, Parse) {
    struct Case {
        const char* text;
        int found;
        unsigned long long read_bytes, write_bytes, syscw;
    } cases[] = {
        {"rchar: 1\nwchar: 2\nsyscr: 3\nsyscw: 4\nread_bytes: 4096\nwrite_bytes: 8192\n"
         "cancelled_write_bytes: 0\n",
         7, 4096, 8192, 4},
        // no newline at the end; a key with no value does not take the next line's
        {"read_bytes:\nwrite_bytes: 5", 1, 0, 5, 0},
        // unknown keys, a key only as a prefix, a negative or garbled value
        {"rchar_x: 9\nread: 1\nsyscw: -1\nwrite_bytes: x\nfuture_key: 3\n", 0, 0, 0, 0},
        // out of range held at the type's limit
        {"read_bytes: 99999999999999999999999\n", 1, ~0ull, 0, 0},
        {"", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        vrix::proc_io io;
        EXPECT_EQ(vrix::parse_io(c.text, io), c.found) << c.text;
        EXPECT_EQ(io.read_bytes, c.read_bytes) << c.text;
        EXPECT_EQ(io.write_bytes, c.write_bytes) << c.text;
        EXPECT_EQ(io.syscw, c.syscw) << c.text;
    }
}

TEST(ProcIo, Rates) {
    vrix::proc_io a, b;
    vrix::parse_io("syscr: 100\nsyscw: 10\nread_bytes: 1048576\nwrite_bytes: 8192\n", a);
    vrix::parse_io("syscr: 300\nsyscw: 10\nread_bytes: 1253376\nwrite_bytes: 4096\n", b);
    vrix::io_rate r = vrix::io_rates(b, a, 2.0);
    EXPECT_DOUBLE_EQ(r.read_kb, 100.0);
    EXPECT_DOUBLE_EQ(r.read_calls, 100.0);
    EXPECT_DOUBLE_EQ(r.write_calls, 0.0);
    EXPECT_TRUE(std::isnan(r.write_kb));  // went back: no rate, not a huge one
    // a counter one reading lacks, or no interval: no rate
    vrix::proc_io c;
    vrix::parse_io("syscr: 300\n", c);
    EXPECT_TRUE(std::isnan(vrix::io_rates(c, a, 2.0).read_kb));
    EXPECT_DOUBLE_EQ(vrix::io_rates(c, a, 2.0).read_calls, 100.0);
    for (double e : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(std::isnan(vrix::io_rates(b, a, e).read_calls)) << e;
    // the largest rise
    vrix::proc_io lo, hi;
    vrix::parse_io("read_bytes: 0\n", lo);
    vrix::parse_io("read_bytes: 18446744073709551615\n", hi);
    EXPECT_TRUE(std::isfinite(vrix::io_rates(hi, lo, 1e-9).read_kb));
}

TEST(ProcIo, PairsReadingsOfConsecutivePassesByPidAndStart) {
    std::string root = temp_dir();
    auto io = [&](unsigned long long bytes) {
        write_file(root + "/proc/5/io", "read_bytes: " + std::to_string(bytes) +
                                            "\nwrite_bytes: 0\nsyscr: 0\nsyscw: 0\n");
    };
    std::filesystem::create_directories(root + "/proc/5");
    fresh_state(root);
    vrix::procsinfo pi;
    pi.pi_pid = 5;
    pi.pi_start_time = 100;
    vrix::io_rate r;
    io(0);
    // the first reading has nothing to pair with
    EXPECT_EQ(vrix::proc_io_rates(pi, 1, 2.0, r), vrix::io_status::ok);
    EXPECT_TRUE(std::isnan(r.read_kb));
    io(2048);
    vrix::proc_io_rates(pi, 2, 2.0, r);
    EXPECT_DOUBLE_EQ(r.read_kb, 1.0);
    // a reading of two passes ago is not paired: the rise spans two intervals
    io(4096);
    vrix::proc_io_rates(pi, 4, 2.0, r);
    EXPECT_TRUE(std::isnan(r.read_kb));
    // the pid taken over by a later process
    pi.pi_start_time = 200;
    io(8192);
    vrix::proc_io_rates(pi, 5, 2.0, r);
    EXPECT_TRUE(std::isnan(r.read_kb));
    EXPECT_EQ(vrix::io_remembered(), 2u);
    vrix::io_forget(5);
    EXPECT_EQ(vrix::io_remembered(), 1u);
    // gone, or a kernel that keeps no I/O counts
    pi.pi_pid = 6;
    EXPECT_EQ(vrix::proc_io_rates(pi, 5, 2.0, r), vrix::io_status::absent);
}

TEST(ProcIo, RefusedFileIsNoPermission) {
    // root reads every io file: the refusal comes from the opener
    struct restore {
        vrix::open_fn was = vrix::proc_open();
        ~restore() { vrix::proc_open() = was; }
    } keep;
    vrix::proc_open() = [](const char*, int) {
        errno = EACCES;
        return -1;
    };
    fresh_state(fixture("pio-a"));
    vrix::procsinfo pi;
    pi.pi_pid = 42;
    vrix::io_rate r;
    EXPECT_EQ(vrix::proc_io_rates(pi, 1, 2.0, r), vrix::io_status::denied);
    EXPECT_TRUE(std::isnan(r.read_kb));
    std::string cg;
    EXPECT_FALSE(vrix::read_cgroup(42, cg));
    vrix::proc_open() = keep.was;
    EXPECT_EQ(vrix::proc_io_rates(pi, 1, 2.0, r), vrix::io_status::ok);
    EXPECT_TRUE(vrix::read_cgroup(42, cg));
    EXPECT_EQ(cg, "/system.slice/my-prog.service");
}

TEST(ProcCgroup, Path) {
    struct Case {
        const char* text;
        const char* path;
    } cases[] = {
        {"0::/system.slice/sshd.service\n", "/system.slice/sshd.service"},
        // hybrid: the unified line wins wherever it stands
        {"1:name=systemd:/user.slice\n0::/user.slice/a.scope\n", "/user.slice/a.scope"},
        // v1 only: the systemd hierarchy's, else the first line's
        {"12:memory:/m\n3:cpu,cpuacct:/c\n1:name=systemd:/s.scope\n", "/s.scope"},
        {"4:cpu,name=systemd:/joined\n", "/joined"},
        {"12:memory:/m\n3:cpu:/c\n", "/m"},
        // a path may hold a colon; no newline at the end
        {"0::/a:b", "/a:b"},
        {"0::/\n", "/"},
        {"garbage\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(vrix::proc_cgroup_path(c.text), c.path) << c.text;
}
