// Intervals on the monotonic clock whatever the time of day does, and the
// readers' failures in the capture and on the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/loop.h"
#include "capture/capture.h"
#include "helpers.h"
#include "model/data.h"
#include "model/state.h"
#include "tmux.h"

using namespace vrix_test;

namespace {
double mono = 100.0;
double mono_step = 2.0;
double fake_interval() { return mono += mono_step; }
time_t wall = 0;
time_t fake_wall() { return wall; }

// Every value of the data rows of `tag` is a finite number, none below 0, or
// missing (an empty field).
void expect_rates_sound(const std::string& text, const std::string& tag) {
    auto rows = rows_with(text, tag + ",T");
    ASSERT_FALSE(rows.empty()) << text;
    for (const auto& r : rows) {
        auto f = r.find(',', tag.size() + 1);
        while (f != std::string::npos) {
            const char* s = r.c_str() + f + 1;
            if (*s == ',' || *s == '\0') {
                f = r.find(',', f + 1);
                continue;
            }
            char* end = nullptr;
            double v = strtod(s, &end);
            EXPECT_TRUE(end != s && std::isfinite(v) && v >= 0) << r;
            f = r.find(',', f + 1);
        }
    }
}

std::string tree_without_meminfo() {
    std::string dir = temp_dir();
    std::string cmd = "cp -r '" + fixture("basic") + "/proc' '" + dir + "/' && rm '" + dir +
                      "/proc/meminfo'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    return dir;
}
}  // namespace

// The time of day goes back an hour, then on a day: the elapsed time is the
// interval clock's, the ZZZZ rows show the time of day. An interval clock
// that does not move (passes back to back) still gives finite rates.
TEST(SnapClock, WallClockStepsLeaveIntervalsAlone) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        double step;     // the interval clock's step per reading
        double elapsed;  // what the sections get
    } cases[] = {{2.0, 2.0}, {0.0, vrix::min_elapsed}};
    const time_t noon = 1798200000;  // 2026-12-25 12:00:00 UTC
    const time_t walls[] = {noon, noon - 3600, noon + 86400};
    const char* const rows[] = {"ZZZZ,T0001,12:00:00,25-DEC-2026", "ZZZZ,T0002,11:00:00,25-DEC-2026",
                                "ZZZZ,T0003,12:00:00,26-DEC-2026"};
    for (const auto& c : cases) {
        mono_step = c.step;
        vrix::interval_clock = fake_interval;
        vrix::wall_clock = fake_wall;
        CaptureBuffer out;
        start_capture(fixture("disks-a"), [] { vrix::g.show_disk = 1; });
        const char* trees[] = {"disks-b", "disks-a", "disks-b"};
        for (int i = 0; i < 3; i++) {
            vrix::set_root(fixture(trees[i]));
            vrix::g.loop = i + 1;
            out.clear();
            wall = walls[i];
            vrix::timed_pass(nullptr);
            // (the first pass spans the two start-up readings)
            if (i > 0) {
                EXPECT_EQ(vrix::g.elapsed, c.elapsed);
            }
            EXPECT_GT(vrix::g.elapsed, 0.0);
            std::string text = out.text();
            EXPECT_EQ(rows_with(text, "ZZZZ"), std::vector<std::string>{rows[i]});
            for (const char* tag : {"DISKBUSY", "DISKREAD", "DISKWRITE", "DISKXFER"})
                expect_rates_sound(text, tag);
        }
    }
}

// A file read through the cache goes missing, comes back and goes again:
// one ERROR row each time it goes, none while it stays away.
TEST(SnapErrors, CaptureRowOncePerRunOfFailures) {
    std::string gone = tree_without_meminfo();
    CaptureBuffer out;
    start_capture(fixture("basic"), [] { vrix::g.show_memory = 1; });
    const std::string trees[] = {fixture("basic"), gone, gone, fixture("basic"), gone};
    for (const auto& t : trees) capture_pass(t, 2.0);
    EXPECT_EQ(rows_with(out.text(), "ERROR,T0"),
              (std::vector<std::string>{"ERROR,T0002,failed to open file /proc/meminfo",
                                        "ERROR,T0005,failed to open file /proc/meminfo"}));
}

// Missing from the start: said once in the start block of a real run.
TEST(SnapErrors, StartBlockHoldsTheFailuresOfTheStart) {
    std::string gone = tree_without_meminfo();
    std::string dir = temp_dir();
    auto r = run_vrix({"-F", "out", "-s", "0", "-c", "3"}, {"VRIX_ROOT=" + gone, "VRIXDEBUG=1"},
                      dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir + "/out");
    auto rows = rows_with(text, "ERROR,");
    EXPECT_EQ(rows_with(text, "ERROR,T0000,failed to open file /proc/meminfo").size(), 1u) << text;
    EXPECT_EQ(rows_with(text, "ERROR,T0001").size() + rows_with(text, "ERROR,T0002").size(), 0u);
    EXPECT_LT(text.find("ERROR,T0000"), text.find("ZZZZ,T0001"));
}

// On the screen: the failure on the header line, gone with the next pass
// that has none.
TEST(SnapErrors, HeaderLineShowsTheFailureUntilItEnds) {
    std::string gone = tree_without_meminfo();
    TmuxRun run;
    run.args = {"-s", "1"};
    run.env = {"VRIX_ROOT=" + gone, "VRIX=m"};
    Tmux t(run);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Error: failed to open file /proc/meminfo")) << t.screen_text();
    EXPECT_EQ(t.screen()[0].find("Error:"), 15u) << t.screen_text();
    std::string cmd = "cp '" + fixture("basic") + "/proc/meminfo' '" + gone + "/proc/'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    ASSERT_TRUE(t.wait_gone("Error:")) << t.screen_text();
    EXPECT_NE(t.screen()[0].find("Hostname="), std::string::npos) << t.screen_text();
}
