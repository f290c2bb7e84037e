// Replay of the level panels (virtual memory, LPAR, NFS, huge pages, the
// resources panel) in a real terminal: the figures shown are the rows'.
#include <gtest/gtest.h>

#include <string>

#include "panel_screen.h"
#include "tmux.h"

using namespace vrix_test;

namespace {

// The golden captures are reached through the fixtures directory, one level up, so a move of
// either directory breaks these paths.
std::string golden(const char* name) { return std::string(VRIX_FIXTURES) + "/../golden/" + name; }
std::string fixture(const char* name) { return std::string(VRIX_FIXTURES) + "/" + name; }

// The parameter is the terminal size, so each TEST_P below runs once per size listed at the end
// and has to hold on a narrow screen as well as a wide one.
class ReplayLevels : public ::testing::TestWithParam<size_case> {
protected:
    // The keys go in with the run itself, so a test finds its panel already open and only types
    // the keys that come afterwards.
    TmuxRun run(const std::string& file, const std::string& keys) {
        return replay_run(file, keys, GetParam().cols, GetParam().rows);
    }
};

// The first text after a step is an ASSERT, because it proves that the new snapshot is on the
// screen; the EXPECTs that follow read other rows of the same screen.
TEST_P(ReplayLevels, VirtualMemoryShowsTheRowAndNotAvailableLevels) {
    Tmux t(run(golden("vm-current-a.vrix"), "V"));
    ASSERT_TRUE(t.started());
    t.key("Right");
    // VM,T0002: nr_dirty 24010, pgpgin 500, nr_slab -1 (no such key), pgalloc_normal 39000.
    ASSERT_TRUE(t.wait_for("nr_dirty    =    24010 pgpgin      =     500")) << t.screen_text();
    // The -1 of nr_slab has to come out as n/a, while pgactivate beside it keeps its figure.
    EXPECT_TRUE(t.wait_for("nr_slab     =      n/a pgactivate  =     300")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("alloc            0  39000      0")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("allocstall  =        2 pgfault     =   34567")) << t.screen_text();
    t.key("Right");  // negative differences stay figures
    EXPECT_TRUE(t.wait_for("nr_dirty    =    24438 pgpgin      =    -500")) << t.screen_text();
}

TEST_P(ReplayLevels, VirtualMemoryColumnsTheCaptureLacksAreNotFigures) {
    Tmux t(run(fixture("rp-levels-huge.vrix"), "V"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("nr_dirty    =       17 pgpgin      =     250")) << t.screen_text();
    // A missing column and a negative difference stand side by side: the first is n/a, the second
    // stays -3.
    EXPECT_TRUE(t.wait_for("nr_writeback=      n/a pgpgout     =      -3")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("alloc          n/a    n/a    n/a")) << t.screen_text();
    t.key("Right");  // no VM row in T0002
    // The title is still expected when the snapshot has no row; only the figures give way to the
    // message.
    EXPECT_TRUE(t.wait_for("Virtual-Memory")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("not in this capture")) << t.screen_text();
}

TEST_P(ReplayLevels, LparShowsTheRowAndSaysWhatItLacks) {
    Tmux t(run(golden("lpar-shared-a.vrix"), "p"));
    ASSERT_TRUE(t.started());
    t.key("Right");
    // LPAR,T0002, 1.000000,0,1,16,16,1600,0.1,0.5,2.0,1,8,2,4,128,40,1,2048,25,...
    ASSERT_TRUE(t.wait_for("Physical CPU use=   1.000")) << t.screen_text();
    // The row holds 0 and 1 for the two flags, so swapping the columns would turn both words round
    // and fail here.
    EXPECT_TRUE(t.wait_for("Flags:      Shared-CPU=true   Capped=false   SMT-mode=SMT-4"))
        << t.screen_text();
    EXPECT_TRUE(t.wait_for("Systems CPU Pool= 1600.00          Active=   16.00    Total=   16.00"))
        << t.screen_text();
    EXPECT_TRUE(t.wait_for("LPARs CPU    Min=    0.10     Entitlement=    0.50      Max=    2.00"))
        << t.screen_text();
    // The row has 1,8,2,4 at this place: 1, 2 and 4 are shown on this line and the 8 is not.
    EXPECT_TRUE(t.wait_for("Virtual CPU  Min=    1.00          VP Now=    2.00      Max=    4.00"))
        << t.screen_text();
    // Absence is told per figure: the row's 2048 is shown on the same line as a maximum that the
    // row lacks.
    EXPECT_TRUE(t.wait_for("Now= 2048.00  Max: not in this capture")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("Other     Weight=  128.00   UnallocWeight=   40.00")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("LPAR number, serial number and type: not in this capture"))
        << t.screen_text();
    EXPECT_TRUE(t.wait_for("PoolIdleTime: not in this capture")) << t.screen_text();
    t.key("End");  // PhysicalCPU -0.666667: the catalogue's "not available"
    // The n/a is right-aligned in the same eight characters as 1.000 above, so the layout does not
    // move.
    EXPECT_TRUE(t.wait_for("Physical CPU use=     n/a")) << t.screen_text();
}

TEST_P(ReplayLevels, LparWithoutRowsSaysSo) {
    Tmux t(run(golden("lpar-dedicated.vrix"), "p"));
    ASSERT_TRUE(t.started());
    // The title is awaited first, to show that the message below belongs to the LPAR panel.
    ASSERT_TRUE(t.wait_for("LPAR Stats")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("not in this capture")) << t.screen_text();
}

// The key steps through three states: version 3 from the start, version 4 on the next N, and off
// on the one after.
TEST_P(ReplayLevels, NfsModesFollowTheKey) {
    Tmux t(run(golden("nfs-a.vrix"), "N"));
    ASSERT_TRUE(t.started());
    t.key("Right");
    // NFSCLIV3,T0002 1.0..22.0; NFSSVRV3,T0002 0.0,3.0..63.0
    ASSERT_TRUE(t.wait_for("null      0.0      0.0                null      1.0      0.0"))
        << t.screen_text();
    // Second operation of each row: the client gives 2.0 and the server 3.0, so the right-hand
    // pair reads client first, then server.
    EXPECT_TRUE(t.wait_for("getattr      0.0      0.0             getattr      2.0      3.0"))
        << t.screen_text();
    // On 24 rows the totals are not looked for, so of the two sizes only 160x50 makes this check.
    if (GetParam().rows >= 27) {
        // Client: 1 + 2 + ... + 22 = 253. Server: 0 + 3 + 6 + ... + 63 = 3 * 231 = 693.
        EXPECT_TRUE(t.wait_for("NFSv3 Totals->    253.0     693.0")) << t.screen_text();
    }
    t.type("N");  // version 4: NFSCLIV4 2.0 each, NFSSVRV4 0,1,2 in turn
    ASSERT_TRUE(t.wait_for("Version 4 Client")) << t.screen_text();
    // The client's 2.0 fills the first two pairs; the third pair is the server's, where op0 is 0.0
    // and op1 on the next line is 1.0.
    EXPECT_TRUE(t.wait_for("     null    2.0       getattr    2.0   op0-unused    0.0")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("     read    2.0        lookup    2.0   op1-unused    1.0")) << t.screen_text();
    t.type("N");  // off
    EXPECT_TRUE(t.wait_gone("Network Filesystem")) << t.screen_text();
}

TEST_P(ReplayLevels, NfsSidesWithoutRowsAreNotZero) {
    Tmux t(run(golden("nfs-client-b.vrix"), "N"));
    ASSERT_TRUE(t.started());
    // A recorded zero and a side without rows must look different: the client shows 0.0, the
    // server n/a.
    ASSERT_TRUE(t.wait_for("null      0.0      n/a                null      0.0      n/a"))
        << t.screen_text();
    t.type("N");
    // In version 4 neither side has figures, so the client columns turn to n/a as well.
    EXPECT_TRUE(t.wait_for("     null    n/a       getattr    n/a   op0-unused    n/a")) << t.screen_text();
}

TEST_P(ReplayLevels, HugePagesAndTheirPeakOverTheSnapshotsShown) {
    Tmux t(run(fixture("rp-levels-huge.vrix"), "L"));
    ASSERT_TRUE(t.started());
    // HUGEPAGES,T0001,100,52,16.0
    ASSERT_TRUE(t.wait_for("Total Pages=    100   100.0%   Huge Page Size =16384 KB")) << t.screen_text();
    // Used is total less free: 100 - 52 = 48, or 48.0 %. The page size above is 16.0 MB * 1024 =
    // 16384 KB.
    EXPECT_TRUE(t.wait_for("Used  Pages=     48    48.0%   Used Pages Peak=48")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("Free  Pages=     52    52.0%")) << t.screen_text();
    t.key("Right");  // 100,40,0.1: the MB do not name the KB
    // 0.1 MB would be 102.4 KB, not a whole number, so the size stays in MB as the row has it.
    EXPECT_TRUE(t.wait_for("Huge Page Size =0.1 MB")) << t.screen_text();
    // 100 - 40 = 60 is above the earlier 48, so the peak rises with it.
    EXPECT_TRUE(t.wait_for("Used  Pages=     60    60.0%   Used Pages Peak=60")) << t.screen_text();
    t.key("Right");  // 100,90: the peak stands
    EXPECT_TRUE(t.wait_for("Used  Pages=     10    10.0%   Used Pages Peak=60")) << t.screen_text();
    t.type("0");  // peaks start again from this snapshot
    // The blank after 10 keeps a longer number, such as 100, from matching.
    EXPECT_TRUE(t.wait_for("Used Pages Peak=10 ")) << t.screen_text();
    t.key("Right");  // memory not read: no figures
    EXPECT_TRUE(t.wait_for("huge pages: not available in this capture")) << t.screen_text();
}

TEST_P(ReplayLevels, HugePagesNoneWhenTheMemoryRowHasNone) {
    Tmux t(run(golden("mem-current-a.vrix"), "L"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for(" There are no Huge Pages")) << t.screen_text();
    t.key("Right");
    EXPECT_TRUE(t.wait_for("Total Pages=     64   100.0%   Huge Page Size =2048 KB")) << t.screen_text();
    // 48 of 64 pages is 75.0 %; the snapshot before, without huge pages, adds nothing to the peak.
    EXPECT_TRUE(t.wait_for("Used  Pages=     48    75.0%   Used Pages Peak=48")) << t.screen_text();
}

TEST_P(ReplayLevels, ResourcesFromTheHeaderBlock) {
    Tmux t(run(golden("lpar-shared-a.vrix"), "r"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Linux and Processor Details")) << t.screen_text();
    // AAA,OS,Linux,6.1.0-test,#1 SMP Mon Dec 21 00:00:00 UTC 2026,ppc64le; AAA,host,testhost
    EXPECT_TRUE(t.wait_for("Release  : 6.1.0-test")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("Version  : #1 SMP Mon Dec 21 00:00:00 UTC 2026")) << t.screen_text();
    // BBBP /proc/cpuinfo lines 1 to 3 and the last with text, tabs as blanks
    EXPECT_TRUE(t.wait_for("cpuinfo: cpu  : POWER8 (architected), altivec supported")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("cpuinfo: revision : 2.1 (pvr 004b 0201)")) << t.screen_text();
    // LPAR partition_active_processors 2, CPU_ALL CPUs 8
    EXPECT_TRUE(t.wait_for("phys/virt CPUs:  2  logical CPU (SMT):  8")) << t.screen_text();
    EXPECT_TRUE(t.wait_for("Linux: not in this capture")) << t.screen_text();
    // These rows lie further down the panel and are only looked for where the terminal has the
    // height.
    if (GetParam().rows >= 27) {
        EXPECT_TRUE(t.wait_for("Machine  : ppc64le")) << t.screen_text();
        EXPECT_TRUE(t.wait_for("Nodename : testhost")) << t.screen_text();
        EXPECT_TRUE(t.wait_for("lsb_release: not in this capture")) << t.screen_text();
    }
    t.type("r");
    EXPECT_TRUE(t.wait_gone("Linux and Processor Details")) << t.screen_text();
}

// The third argument names each run after its size, such as 80x24, in place of a bare index; gtest
// takes only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Sizes, ReplayLevels,
                         ::testing::Values(size_case{80, 24}, size_case{160, 50}),
                         [](const auto& i) {
                             return std::to_string(i.param.cols) + "x" + std::to_string(i.param.rows);
                         });

}  // namespace
