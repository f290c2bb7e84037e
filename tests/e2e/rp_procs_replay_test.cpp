// Replay (-i FILE) of the panels that read more than one row per snapshot or
// earlier snapshots: top processes (TOP, UARG), filesystems (JFSFILE) and the
// long-term CPU graph (CPU_ALL of the snapshots up to the shown one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"
#include "model/state.h"
#include "sections/table.h"
#include "sections/top.h"
#include "panel_screen.h"
#include "tmux.h"

using namespace vrix_test;

namespace {

// A capture of four passes over procs-a, procs-b, procs-a, procs-b with
// command lines: TOP rows in T0002 and T0004, UARG rows only in T0002.
std::string top_capture() {
    CaptureBuffer out;
    start_capture(fixture("procs-a"), [] {
        vrix::g.show_cpu = vrix::g.show_smp = vrix::g.show_memory = vrix::g.show_kernel = 0;
        vrix::g.show_top = 1;
        vrix::g.show_topmode = 3;
        vrix::g.show_args = 1;
    });
    vrix::top_page_kb() = 4;
    vrix::write_section_headers();
    vrix::set_first_pass_flags();
    for (const char* tree : {"procs-a", "procs-b", "procs-a", "procs-b"})
        capture_pass(fixture(tree), 2.0);
    std::string path = temp_dir() + "/top.vrix";
    write_file(path, out.text());
    return path;
}

// Filesystems and CPU over three snapshots: /data not mounted in T0001 and
// T0003, a mount point added by a later header; a TOP header, no TOP row.
const char* const mounts_text =
    "AAA,host,green\n"
    "AAA,interval,60\n"
    "CPU_ALL,CPU Total green,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
    "JFSFILE,JFS Filespace %Used green,/,/data\n"
    "TOP,%CPU Utilisation\n"
    "TOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,MinorFault,MajorFault,"
    "Command,Threads,IOwaitTime\n"
    "ZZZZ,T0001,10:00:00,21-DEC-2026\n"
    "CPU_ALL,T0001,50.0,0.0,0.0,50.0,,1\n"
    "JFSFILE,T0001,41.5,\n"
    "ZZZZ,T0002,10:01:00,21-DEC-2026\n"
    "CPU_ALL,T0002,20.0,20.0,20.0,40.0,,1\n"
    "JFSFILE,T0002,42.0,12.5\n"
    "JFSFILE,JFS Filespace %Used green,/,/data,/mnt/new\n"
    "ZZZZ,T0003,10:02:00,21-DEC-2026\n"
    "CPU_ALL,T0003,90.0,5.0,0.0,5.0,,1\n"
    "JFSFILE,T0003,43.0,,99.9\n";

std::string mounts_capture() {
    std::string path = temp_dir() + "/mounts.vrix";
    write_file(path, mounts_text);
    return path;
}

// The long-term graph's columns as the screen shows them: for each sample
// column the letters from the bottom up (20 rows).
std::vector<std::string> graph_columns(const std::vector<std::string>& screen, int samples) {
    std::vector<std::string> cols(static_cast<size_t>(samples));
    for (size_t top = 0; top < screen.size(); top++) {
        size_t at = screen[top].find("100%-|");
        if (at == std::string::npos || top + 20 >= screen.size()) continue;
        for (int k = 0; k < samples; k++)
            for (int j = 0; j < 20; j++) {
                const std::string& line = screen[top + 19 - static_cast<size_t>(j)];
                size_t c = at + 6 + static_cast<size_t>(k);
                cols[static_cast<size_t>(k)] += c < line.size() ? line[c] : '?';
            }
        break;
    }
    return cols;
}

class ReplayProcs : public ::testing::TestWithParam<size_case> {};

TEST_P(ReplayProcs, TopRowsInEveryFormAndCommandLinesFromEarlierSnapshots) {
    // From 160 columns on the panels flow into columns of 80: the narrow table.
    const bool wide = GetParam().cols >= 120 && GetParam().cols < 160;
    Tmux t(replay_run(top_capture(), "t", GetParam()));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("T0001 14:05:33")) << t.screen_text();
    // T0001 has no TOP row: the capture was taken with -t, no process busy yet.
    ASSERT_TRUE(t.wait_for("Procs recorded (busy)=0 mode=3")) << t.screen_text();
    t.key("Right");
    ASSERT_TRUE(t.wait_for("T0002 14:05:33")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("Procs recorded (busy)=2 mode=3")) << t.screen_text();
    // The fields of "TOP,0000042,T0002,75.0,50.0,25.0,20000,1200,160,3600,480,250,2,my prog,3,5";
    // the library resident size is not in the rows.
    if (wide) {
        ASSERT_TRUE(t.wait_for("      42    75.0   20000    1200     160    3600       -   480"
                               "    250      2 my prog"))
            << t.screen_text();
        ASSERT_TRUE(t.wait_for("      77     5.0    4000     400      40      80       -   200"
                               "      0      0 evil) R 1 1"))
            << t.screen_text();
    } else {
        ASSERT_TRUE(t.wait_for("     42  75.0 20000  1200   160  3600     -   480  250    2 my prog"))
            << t.screen_text();
        ASSERT_TRUE(t.wait_for("     77   5.0  4000   400    40    80     -   200    0    0 evil) R 1 1"))
            << t.screen_text();
    }
    ASSERT_TRUE(t.wait_for("Res Lib: not in this capture")) << t.screen_text();
    // Form 4: by resident size (the same order here); form 1: what the rows give.
    t.type("4");
    ASSERT_TRUE(t.wait_for("mode=4")) << t.screen_text();
    t.type("1");
    ASSERT_TRUE(t.wait_for("     42       -      -    -    -  Running           - - my prog"))
        << t.screen_text();
    ASSERT_TRUE(t.wait_for("PPID, group, nice, priority, flags, terminal: not in this capture"))
        << t.screen_text();
    // Command lines: T0004 has no UARG row, so they come from T0002's.
    t.key("End");
    ASSERT_TRUE(t.wait_for("T0004 14:05:33")) << t.screen_text();
    t.type("3u");
    ASSERT_TRUE(t.wait_for("     42  75.0    1200 /opt/my prog --serve a,_b c")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("     77   5.0     400 ./evil")) << t.screen_text();
    t.type("u5");
    ASSERT_TRUE(t.wait_for("mode=5")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("Res Lib: not in this capture")) << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

TEST_P(ReplayProcs, FilesystemsByMountPointAndTheGraphOfTheSnapshotsSoFar) {
    Tmux t(replay_run(mounts_capture(), "j", GetParam()));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("T0001 10:00:00")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("Filesystem            SizeMB  FreeMB   Use% Type     MountPoint"))
        << t.screen_text();
    ASSERT_TRUE(t.wait_for("-                          -       -  41.5% -        /")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("/data                                       not mounted")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("Device, size, free and type: not in this capture")) << t.screen_text();
    t.key("End");
    ASSERT_TRUE(t.wait_for("T0003 10:02:00")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("-                          -       -  99.9% -        /mnt/new"))
        << t.screen_text();
    ASSERT_TRUE(t.wait_for("-                          -       -  43.0% -        /")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("/data                                       not mounted")) << t.screen_text();
    t.key("Left");
    ASSERT_TRUE(t.wait_for("12.5% -        /data")) << t.screen_text();
    // The graph, after a jump to the last snapshot: the ones before it are
    // read too, in time order, one column each.
    t.type("jl");
    t.key("End");
    ASSERT_TRUE(t.wait_for("T0003 10:02:00")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("100%-|")) << t.screen_text();
    std::vector<std::string> cols = graph_columns(t.screen(), 3);
    EXPECT_EQ(cols[0], std::string(10, 'U') + std::string(10, ' ')) << t.screen_text();
    EXPECT_EQ(cols[1], "UUUUsssswwww" + std::string(8, ' ')) << t.screen_text();
    EXPECT_EQ(cols[2], std::string(18, 'U') + "s ") << t.screen_text();
    t.key("Home");
    ASSERT_TRUE(t.wait_for("T0001 10:00:00")) << t.screen_text();
    ASSERT_TRUE(t.wait_for("100%-|")) << t.screen_text();
    cols = graph_columns(t.screen(), 2);
    EXPECT_EQ(cols[0], std::string(10, 'U') + std::string(10, ' ')) << t.screen_text();
    // the cursor, with the average (50 %) on it: nothing after the one sample
    EXPECT_EQ(cols[1], std::string(9, '|') + "+" + std::string(10, '|')) << t.screen_text();
    t.type("q");
    EXPECT_EQ(t.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReplayProcs,
                         ::testing::Values(size_case{80, 24}, size_case{130, 40},
                                           size_case{160, 50}));

}  // namespace
