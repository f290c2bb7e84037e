// The per-process readers, state letters, ps lines and command cleaning, the
// /proc scan and the UARG rows.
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
    EXPECT_STREQ(vrix::get_state('X'), "88");
}

TEST(ProcArgs, PsLines) {
    struct Case {
        const char* line;
        bool ok;
        int pid;
        const char* args;
    } cases[] = {
        {"  123 /usr/bin/daemon -d ", true, 123, "/usr/bin/daemon -d"},
        // ps widens the column for long pids
        {"4194301 /usr/sbin/sshd -D", true, 4194301, "/usr/sbin/sshd -D"},
        {"      7 [kworker/0:1]", true, 7, "[kworker/0:1]"},
        {"   12", true, 12, ""},
        {"  PID COMMAND", false, 0, ""},
    };
    // lines as args_load reads them: the trailing blank goes before parsing
    std::string dir = temp_dir();
    std::string all = "  PID COMMAND\n";
    for (const Case& c : cases) {
        std::string line = c.line;
        if (!line.empty() && line.back() == ' ') line.pop_back();
        int pid = 0;
        const char* args = nullptr;
        ASSERT_EQ(vrix::parse_ps_line(line.data(), pid, args), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(pid, c.pid) << c.line;
        EXPECT_STREQ(args, c.args) << c.line;
        all += std::string(c.line) + "\n";
    }
    fresh_state(dir);
    write_file(dir + "/all", all);
    vrix::ps_lookup().all = "cat '" + dir + "/all'";
    vrix::args_load();
    EXPECT_STREQ(vrix::args_lookup(123, "daemon"), "/usr/bin/daemon -d");
    EXPECT_STREQ(vrix::args_lookup(4194301, "sshd"), "/usr/sbin/sshd -D");
    EXPECT_STREQ(vrix::args_lookup(999, "short"), "short");
    vrix::ps_lookup().all = "exit 1";
    vrix::args_load();  // a failed ps empties the list
    EXPECT_STREQ(vrix::args_lookup(123, "daemon"), "daemon");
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
    std::string dir = temp_dir();
    std::filesystem::create_directories(dir + "/ps");
    write_file(dir + "/ps/5", "COMMAND\nfoo a,-b   c \n");
    write_file(dir + "/ps/6", "COMMAND\n");  // gone before ps saw it
    CaptureBuffer out;
    start_capture(dir);
    vrix::g.loop = 3;
    vrix::args_output(6, 3, "gone");
    vrix::args_output(5, 3, "foo");
    vrix::args_output(5, 4, "foo");
    vrix::args_output(0, 4, "none");
    write_file(dir + "/ps/6", "COMMAND\nbar\n");
    vrix::args_output(6, 5, "bar");
    EXPECT_EQ(out.text(),
              "UARG,+Time,PID,ProgName,FullCommand\n"
              "UARG,T0003,0000005,foo,foo a,_b c\n"
              "UARG,T0005,0000006,bar,bar\n");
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

TEST(ProcScan, ProcessGoneBetweenScanAndRead) {
    std::string dir = temp_dir();
    std::filesystem::create_directories(dir + "/proc/9");
    fresh_state(dir);
    vrix::switcher();
    vrix::p->procs.assign(4, vrix::procsinfo{});
    EXPECT_EQ(vrix::getprocs(0), 1);
    EXPECT_EQ(vrix::getprocs(1), 0);
    EXPECT_STREQ(vrix::errorstr, "failed to open file /proc/9/stat");
}
