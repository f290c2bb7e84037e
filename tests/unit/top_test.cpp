// Ranking the processes of two readings, and the Top Processes panel forms.
#include <gtest/gtest.h>

#include <cstring>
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

procsinfo proc(int pid, unsigned long utime, unsigned long stime, unsigned long resident = 0) {
    procsinfo pi;
    pi.pi_pid = pid;
    snprintf(pi.pi_comm, sizeof pi.pi_comm, "p%d", pid);
    pi.pi_utime = utime;
    pi.pi_stime = stime;
    pi.statm_resident = resident;
    return pi;
}

std::vector<int> pids(const std::vector<topper>& t) {
    std::vector<int> v;
    for (const topper& e : t) v.push_back(e.pi->pi_pid);
    return v;
}

}  // namespace

TEST(TopRank, CpuOverTheInterval) {
    std::vector<procsinfo> before = {proc(7, 1000, 500), proc(8, 10, 10), proc(7, 0, 0)};
    std::vector<procsinfo> now = {proc(9, 500, 500), proc(7, 1100, 550)};
    std::vector<topper> t;
    rank_processes(now.data(), 2, before.data(), 3, 2.0, 3, t);
    // 9 started since: not listed; 7 matched to its first slot
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].other, 0);
    EXPECT_EQ(t[0].index, 1);
    EXPECT_EQ(t[0].time, 150);
    EXPECT_DOUBLE_EQ(t[0].cpu, 75.0);
    EXPECT_DOUBLE_EQ(t[0].usr + t[0].sys, 75.0);
}

TEST(TopRank, CountersGoingDownAreNoChange) {
    // a pid taken over by a younger process: its times are smaller
    std::vector<procsinfo> before = {proc(7, 1000, 500)};
    before[0].pi_minflt = 50;
    before[0].pi_delayacct_blkio_ticks = 9;
    std::vector<procsinfo> now = {proc(7, 3, 600)};
    std::vector<topper> t;
    rank_processes(now.data(), 1, before.data(), 1, 2.0, 3, t);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].time, 100);
    EXPECT_DOUBLE_EQ(t[0].usr, 0.0);
    EXPECT_DOUBLE_EQ(t[0].sys, 50.0);
    EXPECT_EQ(t[0].minflt, 0);
    EXPECT_EQ(t[0].iowait, 0u);
}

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
        padtop = newpad(256, 300);
        top_page_kb() = 4;
        set_first_pass_flags();
    }
    void TearDown() override {
        delwin(padtop);
        padtop = nullptr;
    }
    // the first pass only says to wait; the second lists
    void two_passes(int cols = 80) {
        resizeterm(50, cols);
        vrix_test::capture_pass(vrix_test::fixture("procs-a"), 2.0);
        EXPECT_EQ(vrix_test::cells(padtop, 1), " Please wait - information being collected");
        vrix_test::capture_pass(vrix_test::fixture("procs-b"), 2.0);
        EXPECT_EQ(vrix_test::cells(padtop, 0, 15, 45),
                  "Procs=5 mode=" + std::to_string(g.show_topmode) +
                      " (1=Basic, 3=Perf 4=Size 5=I/O)");
    }
    std::string row(int r) { return vrix_test::cells(padtop, r, 0, 200); }
    vrix_test::OffScreen screen;
};

}  // namespace

TEST_F(TopPanel, Basic) {
    g.show_topmode = 1;
    two_passes();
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
    two_passes(119);
    EXPECT_EQ(row(1), "  PID    %CPU  Size   Res   Res   Res   Res Shared   Faults Command");
    EXPECT_EQ(row(3), "      42  75.0 20000  1200   160  3600     0   480  250    2 my prog");
    EXPECT_EQ(row(4), "      77   5.0  4000   400    40    80     0   200    0    0 evil) R 1 1");
    resizeterm(50, 120);
    vrix_test::capture_pass(vrix_test::fixture("procs-a"), 2.0);
    vrix_test::capture_pass(vrix_test::fixture("procs-b"), 2.0);
    EXPECT_EQ(row(1),
              "  PID       %CPU    Size     Res    Res     Res     Res    Shared    Faults  Command");
    EXPECT_EQ(row(3),
              "       42    75.0   20000    1200     160    3600       0   480    250      2 my prog");
}

TEST_F(TopPanel, SizeOrder) {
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
    g.show_all = 0;
    two_passes();
    EXPECT_EQ(row(4).substr(0, 9), "      77 ");
    EXPECT_EQ(row(5), "");  // init used nothing: the list ends
    static const char* names[] = {"ini"};
    g.cmdlist[0] = names[0];
    g.cmdfound = 1;
    vrix_test::capture_pass(vrix_test::fixture("procs-b"), 2.0);
    EXPECT_EQ(row(3).substr(0, 9), "       1 ");
    EXPECT_EQ(row(4), "");
}

TEST_F(TopPanel, FullCommandLines) {
    g.show_topmode = 3;
    g.show_args = 1;
    args_load();
    two_passes();
    EXPECT_EQ(row(1), "  PID    %CPU ResSize    Command");
    EXPECT_EQ(row(3), "      42  75.0    1200 /opt/my prog --serve a,-b   c");
    EXPECT_EQ(row(4), "      77   5.0     400 ./evil");
}
