// Replay (-i FILE) in a real terminal: the panels drawn from a capture's rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_screen.h"
#include "tmux.h"

using namespace vrix_test;

namespace {

const std::string full = std::string(VRIX_FIXTURES) + "/captures/full.vrix";
const std::string no_top = std::string(VRIX_FIXTURES) + "/../golden/basic.vrix";

// Builds the header expected for snapshot n, which must be 1 to 4 because it indexes the four
// times: 3 gives T0003 and 10:02:00.
std::string header_of(int n) {
    static const char* const times[] = {"10:00:00", "10:01:00", "10:02:00", "10:03:00"};
    char buf[120];
    snprintf(buf, sizeof buf, "vrix 14c replay  Hostname=blue  T%04d %s 21-DEC-2026", n,
             times[n - 1]);
    return buf;
}

class ReplayScreen : public ::testing::TestWithParam<size_case> {};

// Each move is followed by a wait for its header, so the next key starts from a known snapshot.
TEST_P(ReplayScreen, StepsBothWaysJumpsAndGoesToATime) {
    Tmux t(replay_run(full, "cn", GetParam().cols, GetParam().rows));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for(header_of(1))) << t.screen_text();
    // The figures of the rows, by column name (NET lists lo and eth0 interleaved).
    ASSERT_TRUE(t.wait_for("  2  30.0  10.0   0.0  60.0|")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("    eth0   100.0    50.0      80.0     40.0")) << t.screen_text();
    t.key("Right");
    ASSERT_TRUE(t.wait_for(header_of(2))) << t.screen_text();
    t.type(">");
    ASSERT_TRUE(t.wait_for(header_of(3))) << t.screen_text();
    t.key("Left");
    ASSERT_TRUE(t.wait_for(header_of(2))) << t.screen_text();
    // From T0002 the first press reaches T0001 and the other two must change nothing.
    t.type("<<<");  // stops at the first
    ASSERT_TRUE(t.wait_for(header_of(1))) << t.screen_text();
    t.key("End");
    ASSERT_TRUE(t.wait_for(header_of(4))) << t.screen_text();
    // No wait here: the header is to stay at T0004, so there would be no new text to wait for.
    t.key("Right");  // stays at the last
    t.key("Home");
    ASSERT_TRUE(t.wait_for(header_of(1))) << t.screen_text();
    // Four digits complete the time, so the jump happens without Enter; the shorter 9:00 below
    // needs it.
    t.type("G10:02");
    ASSERT_TRUE(t.wait_for(header_of(3))) << t.screen_text();
    // 9:00 is before the first snapshot at 10:00:00, and the screen goes to that first one.
    t.type("G9:00");
    t.key("Enter");
    ASSERT_TRUE(t.wait_for(header_of(1))) << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReplayScreen,
                         ::testing::Values(size_case{80, 24}, size_case{160, 50}));

// The panels are asked for although the capture lacks their rows; each must name what is absent
// instead of showing zeros or an empty space.
TEST(ReplayScreenPanels, WhatTheRowsDoNotCarryIsSaid) {
    Tmux t(replay_run(no_top, "kt", 80, 24));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("vrix 14c replay  Hostname=testhost  T0001 14:05:33 21-DEC-2026"))
        << t.screen_text();
    ASSERT_TRUE(t.wait_for("not in this capture (taken without -t)")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("Interrupts, load averages, uptime: not in this capture"))
        << t.screen_text();
    t.type("Z");  // raw ticks: not in a capture taken without -Z
    ASSERT_TRUE(t.wait_for("raw CPU ticks: not in this capture")) << t.screen_text();
}

TEST(ReplayScreenPanels, RefusedWithCaptureOptions) {
    TmuxRun run = replay_run(full, "", 80, 24);
    // Replaces the arguments that replay_run set up, so that -f and -i meet on one command line;
    // the run must end by itself with status 1.
    run.args = {"-f", "-i", full};
    Tmux t(run);
    ASSERT_TRUE(t.started());
    EXPECT_EQ(t.wait_exit(), 1);
}

}  // namespace
