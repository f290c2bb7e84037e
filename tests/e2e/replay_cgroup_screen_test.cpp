// Replay of the Control Groups panel: cgroups by column name, values as the rows hold them.
#include <gtest/gtest.h>

#include <string>

#include "panel_screen.h"
#include "tmux.h"

using namespace vrix_test;

namespace {

// Its CPU rows are empty at T0001; a second header adds docker and
// docker/4f2a9c1e at the end before T0002, whose fields for them are empty.
const std::string cg_a = std::string(VRIX_GOLDEN) + "/cg-a.vrix";
const std::string no_cg = std::string(VRIX_GOLDEN) + "/basic.vrix";

std::string stamp(int n) {
    char buf[80];
    snprintf(buf, sizeof buf, "Hostname=testhost  T%04d 14:05:33", n);
    return buf;
}

class ReplayCgroupScreen : public ::testing::TestWithParam<size_case> {};

TEST_P(ReplayCgroupScreen, CgroupsAndValuesAreTheRows) {
    Tmux t(replay_run(cg_a, "", GetParam()));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for(stamp(1))) << t.screen_text();
    t.type("a");
    ASSERT_TRUE(t.wait_for("Usr/Sys, throttling, limit, OOM, IO/s: not in this capture"))
        << t.screen_text();
    // No CPU value yet: "-", not 0; memory is there.
    ASSERT_TRUE(t.wait_for("machine.slice           -     -     -    -    500      -    -       -       -"))
        << t.screen_text();
    EXPECT_EQ(t.screen_text().find("docker"), std::string::npos) << t.screen_text();
    t.type(">");
    ASSERT_TRUE(t.wait_for(stamp(2))) << t.screen_text();
    // Busiest first by CPU; a long path keeps its end.
    const char* const rows[] = {
        "machine.slice       150.0     -     -    -    500      -    -     0.0     0.0",
        "<slice/ctr-1.scope  150.0     -     -    -    500      -    -     0.0     0.0",
        "system.slice         60.0     -     -    -    300      -    -     0.0     0.0",
        "<.slice/db.service   50.0     -     -    -    256      -    -     0.0     0.0",
        "<lice/sshd.service   10.0     -     -    -      8      -    -   100.0   200.0",
        "user.slice            5.0     -     -    -     64      -    -     0.0     0.0",
        "<e/user-1000.slice    5.0     -     -    -     64      -    -     0.0     0.0",
        "docker                  -     -     -    -     32      -    -       -       -",
        "docker/4f2a9c1e         -     -     -    -     32      -    -       -       -",
    };
    ASSERT_TRUE(t.wait_for(rows[8])) << t.screen_text();
    std::string screen = t.screen_text();
    size_t at = 0;
    for (const char* r : rows) {
        size_t found = screen.find(r, at);
        ASSERT_NE(found, std::string::npos) << r << "\n" << screen;
        at = found;
    }
    t.type(">");
    ASSERT_TRUE(t.wait_for(stamp(3))) << t.screen_text();
    ASSERT_TRUE(t.wait_for("docker/4f2a9c1e         -     -     -    -      -      -    -       -       -"))
        << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReplayCgroupScreen,
                         ::testing::Values(size_case{80, 24}, size_case{160, 50}));

TEST(ReplayCgroupScreenPanels, NoCgroupRowsSaysSo) {
    Tmux t(replay_run(no_cg, "a", 80, 24));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Control Groups")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("not in this capture")) << t.screen_text();
    EXPECT_EQ(t.screen_text().find("Usr/Sys"), std::string::npos) << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
