// Ranking the processes of two readings, and the Top Processes panel forms.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "helpers.h"
#include "model/data.h"
#include "model/state.h"
#include "offscreen.h"
#include "screen/screen.h"
#include "sections/proc.h"
#include "sections/table.h"
#include "sections/top.h"

using namespace vrix;

namespace {

// Every call also sets the clock rate back to 100 ticks a second, so a test that wants another
// rate must set it after its processes are built.
procsinfo proc(int pid, unsigned long utime, unsigned long stime, unsigned long resident = 0) {
    top_ticks_per_second() = 100;
    procsinfo pi;
    pi.pi_pid = pid;
    snprintf(pi.pi_comm, sizeof pi.pi_comm, "p%d", pid);
    pi.pi_utime = utime;
    pi.pi_stime = stime;
    pi.statm_resident = resident;
    return pi;
}

// A topper reaches its process through pi, so the readings that were ranked must still be in place
// here.
std::vector<int> pids(const std::vector<topper>& t) {
    std::vector<int> v;
    for (const topper& e : t) v.push_back(e.pi->pi_pid);
    return v;
}

}  // namespace

TEST(TopRank, CpuOverTheInterval) {
    // Pid 7 stands twice in the earlier reading. Matched to its last slot, with counters of zero,
    // it would show 1650 ticks instead of 150. Pid 8 has ended and must not be listed either.
    std::vector<procsinfo> before = {proc(7, 1000, 500), proc(8, 10, 10), proc(7, 0, 0)};
    std::vector<procsinfo> now = {proc(9, 500, 500), proc(7, 1100, 550)};
    std::vector<topper> t;
    rank_processes(now.data(), 2, before.data(), 3, 2.0, 3, t);
    // 9 started since: not listed; 7 matched to its first slot
    ASSERT_EQ(t.size(), 1u);
    // other is the slot in the earlier reading and index the slot in the current one.
    EXPECT_EQ(t[0].other, 0);
    EXPECT_EQ(t[0].index, 1);
    EXPECT_EQ(t[0].time, 150);
    // 100 user and 50 system ticks make 150; over 2 seconds at 100 ticks a second that is 75%.
    EXPECT_DOUBLE_EQ(t[0].cpu, 75.0);
    EXPECT_DOUBLE_EQ(t[0].usr + t[0].sys, 75.0);
}

TEST(TopRank, CountersGoingDownAreNoChange) {
    // the same process (pid and start time) whose counters went back
    std::vector<procsinfo> before = {proc(7, 1000, 500)};
    // Both must come out as 0, not as a negative or wrapped difference.
    before[0].pi_minflt = 50;
    before[0].pi_delayacct_blkio_ticks = 9;
    std::vector<procsinfo> now = {proc(7, 3, 600)};
    std::vector<topper> t;
    rank_processes(now.data(), 1, before.data(), 1, 2.0, 3, t);
    ASSERT_EQ(t.size(), 1u);
    // Each counter is held by itself: user time fell from 1000 to 3 and counts as none, while
    // system time still gives 600 - 500 = 100 ticks, or 50% over 2 seconds.
    EXPECT_EQ(t[0].time, 100);
    EXPECT_DOUBLE_EQ(t[0].usr, 0.0);
    EXPECT_DOUBLE_EQ(t[0].sys, 50.0);
    EXPECT_EQ(t[0].minflt, 0);
    EXPECT_EQ(t[0].iowait, 0u);
}

TEST(TopRank, ReusedPidIsANewProcess) {
    // pid 7 ended and its pid went to a later program: no rate from the old
    // one's counters until the new one's second reading
    std::vector<procsinfo> before = {proc(7, 5000, 5000), proc(8, 0, 0)};
    // A pid alone doesn't identify a process: the start times 100 and 900 tell these two apart.
    // Pid 8 has the same start time in both readings and is listed.
    before[0].pi_start_time = 100;
    std::vector<procsinfo> now = {proc(7, 3, 1), proc(8, 10, 0)};
    now[0].pi_start_time = 900;
    std::vector<topper> t;
    rank_processes(now.data(), 2, before.data(), 2, 1.0, 3, t);
    EXPECT_EQ(pids(t), std::vector<int>{8});
}

// The limit is 100% for each thread, and user and system time are scaled down together so that
// they still add up to the total. 900 and 900 ticks in 2 seconds would be 900%; four threads allow
// 400, split 200 and 200. An interval of 1e-320 makes the plain rate overflow to infinity, yet the
// shares must still come out as 150 and 50.
TEST(TopRank, CpuHeldBetweenNoneAndItsThreads) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double elapsed;
        unsigned long utime, stime;  // ticks used
        long threads;
        long hz;
        bool listed;
        double cpu, usr, sys;
    } cases[] = {
        {2.0, 100, 50, 1, 100, true, 75.0, 50.0, 25.0},
        {2.0, 500, 0, 1, 250, true, 100.0, 100.0, 0.0},  // 250 ticks a second
        {1.0, 0, 0, 1, 100, true, 0.0, 0.0, 0.0},
        // whole ticks over a short interval: never above 100% a thread
        {0.001, 1, 0, 1, 100, true, 100.0, 100.0, 0.0},
        {1.0, 300, 100, 1, 100, true, 100.0, 75.0, 25.0},
        {2.0, 900, 900, 4, 100, true, 400.0, 200.0, 200.0},
        {1e-320, 3, 1, 2, 100, true, 200.0, 150.0, 50.0},
        // no interval: no rates at all
        {0.0, 10, 0, 1, 100, false, 0, 0, 0},
        {-1.0, 10, 0, 1, 100, false, 0, 0, 0},
        {nan, 10, 0, 1, 100, false, 0, 0, 0},
        {inf, 10, 0, 1, 100, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<procsinfo> before = {proc(7, 1000, 1000)};
        std::vector<procsinfo> now = {proc(7, 1000 + c.utime, 1000 + c.stime)};
        before[0].pi_num_threads = now[0].pi_num_threads = c.threads;
        // Has to come after the proc calls, since each of them sets the rate to 100.
        top_ticks_per_second() = c.hz;
        std::vector<topper> t;
        rank_processes(now.data(), 1, before.data(), 1, c.elapsed, 3, t);
        // An interval that is zero, negative, infinite or not a number gives an empty list, not
        // processes at 0%.
        ASSERT_EQ(t.size(), c.listed ? 1u : 0u) << c.elapsed;
        if (!c.listed) continue;
        EXPECT_DOUBLE_EQ(t[0].cpu, c.cpu) << c.elapsed << " " << c.utime;
        EXPECT_DOUBLE_EQ(t[0].usr, c.usr) << c.elapsed << " " << c.utime;
        EXPECT_DOUBLE_EQ(t[0].sys, c.sys) << c.elapsed << " " << c.utime;
    }
    // threads that ended in the interval still count
    std::vector<procsinfo> before = {proc(7, 0, 0)}, now = {proc(7, 300, 0)};
    // The larger of the two thread counts sets the limit: 300 ticks in one second are 300%, which
    // three threads allow but the one still running would cut to 100.
    before[0].pi_num_threads = 3;
    now[0].pi_num_threads = 1;
    std::vector<topper> t;
    rank_processes(now.data(), 1, before.data(), 1, 1.0, 3, t);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_DOUBLE_EQ(t[0].cpu, 300.0);
    // ranked by the CPU shown: 300 ticks held to one thread's 100% come
    // after 250 ticks over four threads
    before = {proc(5, 0, 0), proc(6, 0, 0)};
    now = {proc(5, 300, 0), proc(6, 250, 0)};
    before[1].pi_num_threads = now[1].pi_num_threads = 4;
    // t still holds the process ranked before; the new ranking replaces it and doesn't add to it.
    rank_processes(now.data(), 2, before.data(), 2, 1.0, 3, t);
    EXPECT_EQ(pids(t), (std::vector<int>{6, 5}));
}

// Pid 2 used the most CPU, 1 and 3 used the same and 4 none, so the tie leaves 1 before 3. Form 4
// goes by resident size, where 3 and 4 tie at 900. Form 5 has no I/O figures here and falls back
// to the order by CPU.
TEST(TopRank, OrderOfEachForm) {
    std::vector<procsinfo> before = {proc(1, 0, 0), proc(2, 0, 0), proc(3, 0, 0), proc(4, 0, 0)};
    std::vector<procsinfo> now = {proc(1, 5, 0, 10), proc(2, 50, 0, 5), proc(3, 5, 0, 900),
                                  proc(4, 0, 0, 900)};
    std::vector<topper> t;
    struct Case {
        int mode;
        std::vector<int> order;
    } cases[] = {{3, {2, 1, 3, 4}}, {5, {2, 1, 3, 4}}, {1, {2, 1, 3, 4}}, {4, {3, 4, 1, 2}}};
    for (const Case& c : cases) {
        rank_processes(now.data(), 4, before.data(), 4, 1.0, c.mode, t);
        EXPECT_EQ(pids(t), c.order) << c.mode;
    }
}

namespace {

// Two passes drawn off screen over the procs fixture readings.
class TopPanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(screen.ok());
        vrix_test::fresh_state(vrix_test::fixture("procs-a"));
        g.cursed = 1;
        g.welcome = 0;
        g.show_top = 1;
        initial_fill();
        g.loop = 0;
        // Wide enough that the longest row the tests read, 200 columns, is not cut at the edge of
        // the pad.
        padtop = newpad(256, 300);
        // Page size and clock rate are fixed so that the figures don't depend on the machine
        // running the tests: 300 resident pages show as 1200 KB.
        top_page_kb() = 4;
        top_ticks_per_second() = 100;
        set_first_pass_flags();
    }
    // Also called in the middle of the I/O test, to start again at another width.
    void TearDown() override {
        delwin(padtop);
        padtop = nullptr;
    }
    // the first pass only says to wait; the second lists
    void two_passes(int cols = 80) {
        // The width comes first because it decides which form of the table is drawn.
        resizeterm(50, cols);
        vrix_test::capture_pass(vrix_test::fixture("procs-a"), 2.0);
        EXPECT_EQ(vrix_test::cells(padtop, 1), " Please wait - information being collected");
        vrix_test::capture_pass(vrix_test::fixture("procs-b"), 2.0);
        // The count takes in processes that are not listed: it says 5, while the lists below have
        // at most four rows.
        EXPECT_EQ(vrix_test::cells(padtop, 0, 15, 45),
                  "Procs=5 mode=" + std::to_string(g.show_topmode) +
                      " (1=Basic, 3=Perf 4=Size 5=I/O)");
    }
    std::string row(int r) { return vrix_test::cells(padtop, r, 0, 200); }
    // As a member it is built before SetUp and destroyed after TearDown, so the pad is deleted
    // while the screen still exists.
    vrix_test::OffScreen screen;
};

}  // namespace

TEST_F(TopPanel, Basic) {
    g.show_topmode = 1;
    two_passes();
    // This form has a single heading row, so its processes begin at row 2; the performance and
    // size forms list theirs from row 3.
    EXPECT_EQ(row(1), "   PID      PPID  Pgrp Nice Prior Status    proc-Flag Command");
    EXPECT_EQ(row(2), "      42       1     40    0   20  Running  0x00400100 F my prog");
    EXPECT_EQ(row(3), "      77       1   none    0   20  Running  0x00400100   evil) R 1 1");
    // group leaders; the zombie by its state letter
    EXPECT_EQ(row(4), "       1       1   none    0   20 Sleeping  0x00400100   init");
    EXPECT_EQ(row(5), "     500       1   none    0   20 Zombie    0x00400100   idler,x");
    EXPECT_EQ(row(6), "");
}

TEST_F(TopPanel, PerformanceNarrowAndWide) {
    g.show_topmode = 3;
    // 119 columns is the last width with the narrow table and 120 the first with the wide one.
    two_passes(119);
    EXPECT_EQ(row(1), "  PID    %CPU  Size   Res   Res   Res   Res Shared   Faults Command");
    EXPECT_EQ(row(3), "      42  75.0 20000  1200   160  3600     0   480  250    2 my prog");
    EXPECT_EQ(row(4), "      77   5.0  4000   400    40    80     0   200    0    0 evil) R 1 1");
    resizeterm(50, 120);
    // Going back to the first reading makes the counters fall, so this pass only sets a new
    // starting point; the next one gives the same rates as before.
    vrix_test::capture_pass(vrix_test::fixture("procs-a"), 2.0);
    vrix_test::capture_pass(vrix_test::fixture("procs-b"), 2.0);
    EXPECT_EQ(row(1),
              "  PID       %CPU    Size     Res    Res     Res     Res    Shared    Faults  Command");
    EXPECT_EQ(row(3),
              "       42    75.0   20000    1200     160    3600       0   480    250      2 my prog");
}

TEST_F(TopPanel, SizeOrder) {
    // Only pid and CPU are compared, enough to show that init comes first by size although it used
    // no CPU.
    g.show_topmode = 4;
    two_passes();
    // resident pages 400, 300, 100, 0
    EXPECT_EQ(row(3).substr(0, 15), "       1   0.0 ");
    EXPECT_EQ(row(4).substr(0, 15), "      42  75.0 ");
    EXPECT_EQ(row(5).substr(0, 15), "      77   5.0 ");
    EXPECT_EQ(row(6).substr(0, 15), "     500   0.0 ");
}

TEST_F(TopPanel, MinimumModeAndCommandList) {
    g.show_topmode = 3;
    // Minimum mode stops at the first process that used nothing. That is enough because the list
    // is already ordered by CPU.
    g.show_all = 0;
    two_passes();
    EXPECT_EQ(row(4).substr(0, 9), "      77 ");
    EXPECT_EQ(row(5), "");  // init used nothing: the list ends
    static const char* names[] = {"ini"};
    g.cmdlist[0] = names[0];
    g.cmdfound = 1;
    // The same reading again, so no process used any CPU in this interval. Init is listed all the
    // same, because with a command list the names choose the rows; "ini" is enough to match it.
    vrix_test::capture_pass(vrix_test::fixture("procs-b"), 2.0);
    EXPECT_EQ(row(3).substr(0, 9), "       1 ");
    EXPECT_EQ(row(4), "");
}

TEST_F(TopPanel, FullCommandLines) {
    g.show_topmode = 3;
    g.show_args = 1;
    two_passes();
    EXPECT_EQ(row(1), "  PID    %CPU ResSize    Command");
    EXPECT_EQ(row(3), "      42  75.0    1200 /opt/my prog --serve a,-b   c");
    // The command line, where there is one, replaces the short name "evil) R 1 1".
    EXPECT_EQ(row(4), "      77   5.0     400 ./evil");
    EXPECT_EQ(row(5), "       1   0.0    1600 /sbin/init splash");
    // a zombie has no command line: its short name
    EXPECT_EQ(row(6), "     500   0.0       0 idler,x");
}

namespace {

// Stands in for open and refuses only the io file of pid 1, as the kernel does with a process of
// another user. File modes would not do: they don't stop a test run as root. The slash before the
// 1 keeps pids such as 21 out, and the length check keeps the comparison inside the path.
int refuse_init_io(const char* path, int flags) {
    size_t n = strlen(path);
    if (n >= 5 && strcmp(path + n - 5, "/1/io") == 0) {
        errno = EACCES;
        return -1;
    }
    return open(path, flags);
}

}  // namespace

TEST_F(TopPanel, IoFormReadsOrdersAndShowsRates) {
    // Puts the open function back however the test ends, also when an ASSERT leaves it early, so
    // the refusing one can't reach later tests.
    struct restore {
        open_fn was = proc_open();
        ~restore() { proc_open() = was; }
    } keep;
    // From 160 columns the panels flow in columns of 80: the wide table
    // is that of one column of 118 to 159.
    for (int cols : {80, 150}) {
        SCOPED_TRACE(cols);
        if (cols != 80) {
            // Starts the second width from nothing: no earlier readings, so the first pass again
            // has no rates, and the minimum mode set at the end of the first round is gone.
            TearDown();
            SetUp();
        }
        g.show_topmode = 5;
        resizeterm(50, cols);
        // After the first round the refusing function is still in place; the first two passes need
        // the real one.
        proc_open() = keep.was;
        vrix_test::capture_pass(vrix_test::fixture("pio-a"), 2.0);
        // the first reading of the io files: no rates yet
        vrix_test::capture_pass(vrix_test::fixture("pio-a"), 2.0);
        // With the same reading twice every process is at 0.0% CPU and init comes first. The dash
        // means no rate is known, which is not the same as a rate of 0.0.
        std::string first = cols == 80 ? "       1   0.0         -         - init"
                                       : "        1     0.0         -         -         -";
        EXPECT_EQ(row(3).substr(0, first.size()), first);
        // Only from this pass on, so init's file could be read before and is refused now.
        proc_open() = refuse_init_io;
        vrix_test::capture_pass(vrix_test::fixture("pio-b"), 2.0);
        if (cols == 80) {
            EXPECT_EQ(row(1), "     PID  %CPU      Read     Write Command");
            EXPECT_EQ(row(2), "          Used      KB/s      KB/s");
            // by read and write together; the ones without a rate last, by CPU
            EXPECT_EQ(row(3), "      42  75.0     100.0     200.0 my prog");
            // Read and write are judged apart: the read rate is known to be zero while the write
            // rate is missing.
            EXPECT_EQ(row(4), "      77   5.0       0.0         - evil) R 1 1");
            EXPECT_EQ(row(5), "       1   0.0       no permission init");
            EXPECT_EQ(row(6), "     500   0.0         -         - idler,x");
        } else {
            EXPECT_EQ(row(1),
                      "      PID    %CPU      Read     Write      Read     Write Command"
                      "                          Cgroup");
            EXPECT_EQ(row(2), "             Used      KB/s      KB/s   calls/s   calls/s");
            // The wide table adds the calls a second and the cgroup to the same two rates.
            EXPECT_EQ(row(3),
                      "       42    75.0     100.0     200.0     100.0      20.0 my prog"
                      "                          /system.slice/my-prog.service");
            EXPECT_EQ(row(4),
                      "       77     5.0       0.0         -      10.0       0.0 evil) R 1 1"
                      "                      /user.slice/user-1000.slice/session-2.scope");
            EXPECT_EQ(row(5),
                      "        1     0.0                           no permission init"
                      "                             /init.scope");
            // neither file
            EXPECT_EQ(row(6),
                      "      500     0.0         -         -         -         - idler,x"
                      "                          -");
        }
        EXPECT_EQ(row(7), "");
        // in minimum mode the list ends below 0.1 KB/s (or no rate)
        g.show_all = 0;
        // Two passes again, since the step from the second fixture back to the first gives no
        // usable rates. Only pid 42 then reaches the limit.
        vrix_test::capture_pass(vrix_test::fixture("pio-a"), 2.0);
        vrix_test::capture_pass(vrix_test::fixture("pio-b"), 2.0);
        // The pid column is one character wider in the wide table, so the same nine characters end
        // at a different place.
        EXPECT_EQ(row(3).substr(0, 9), cols == 80 ? "      42 " : "       42");
        EXPECT_EQ(row(4), "");
    }
}

TEST_F(TopPanel, WideFormShowsCgroupsFrom140Columns) {
    g.show_topmode = 3;
    resizeterm(50, 139);
    vrix_test::capture_pass(vrix_test::fixture("pio-a"), 2.0);
    vrix_test::capture_pass(vrix_test::fixture("pio-b"), 2.0);
    EXPECT_EQ(row(1).find("Cgroup"), std::string::npos);
    resizeterm(50, 140);
    vrix_test::capture_pass(vrix_test::fixture("pio-a"), 2.0);
    vrix_test::capture_pass(vrix_test::fixture("pio-b"), 2.0);
    EXPECT_EQ(row(1).substr(77), "Command                           Cgroup");
    // The name begins one column to the right of its heading, at 78 against 77.
    EXPECT_EQ(row(3).substr(78), "my prog                          /system.slice/my-prog.service");
    // io files are not read outside form 5
    EXPECT_EQ(io_remembered(), 0u);
}
