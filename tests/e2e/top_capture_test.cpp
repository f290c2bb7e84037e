// TOP and UARG rows over two readings of a fixture process tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helpers.h"
#include "model/state.h"
#include "sections/table.h"
#include "sections/top.h"

using namespace vrix_test;

namespace {

void top_on() {
    vrix::g.show_cpu = vrix::g.show_smp = vrix::g.show_memory = vrix::g.show_kernel = 0;
    vrix::g.show_top = 1;
    vrix::g.show_topmode = 3;
}

void top_with_args() {
    top_on();
    vrix::g.show_args = 1;
}

// A fixture tree by name, or (a path) a tree the test writes.
std::string pass_over(CaptureBuffer& out, const std::string& tree, double elapsed = 2.0) {
    out.clear();
    capture_pass(tree.empty() || tree[0] != '/' ? fixture(tree) : tree, elapsed);
    return out.text();
}

}  // namespace

TEST(TopCapture, TwoReadingsByteForByte) {
    CaptureBuffer out;
    start_capture(fixture("procs-a"), top_with_args);
    vrix::top_page_kb() = 4;
    vrix::write_section_headers();
    std::string head = out.text();
    // the last of the header rows
    EXPECT_EQ(head.substr(head.find("TOP,")),
              "TOP,%CPU Utilisation\n"
              "TOP,+PID,Time,%CPU,%Usr,%Sys,Size,ResSet,ResText,ResData,ShdLib,MinorFault,"
              "MajorFault,Command,Threads,IOwaitTime\n");
    vrix::set_first_pass_flags();
    // Nothing to compare the first reading with.
    EXPECT_EQ(pass_over(out, "procs-a"), "ZZZZ,T0001,14:05:33,21-DEC-2026\n");
    // 150 ticks over 2 seconds; the name with ") " inside is read whole; the
    // newcomer, the idle zombie and the 39-field process have no row. The
    // command line's "-" after a comma and its run of blanks are cleaned.
    EXPECT_EQ(pass_over(out, "procs-b"),
              "ZZZZ,T0002,14:05:33,21-DEC-2026\n"
              "TOP,0000042,T0002,75.0,50.0,25.0,20000,1200,160,3600,480,250,2,my prog,3,5\n"
              "UARG,+Time,PID,ProgName,FullCommand\n"
              "UARG,T0002,0000042,my prog,/opt/my prog --serve a,_b c\n"
              "TOP,0000077,T0002,5.0,5.0,0.0,4000,400,40,80,200,0,0,evil) R 1 1,1,0\n"
              "UARG,T0002,0000077,evil) R 1 1,./evil\n");
    // Back to the first reading: every counter went down, so no process used
    // anything and none is written; each UARG row stays the only one.
    EXPECT_EQ(pass_over(out, "procs-a"), "ZZZZ,T0003,14:05:33,21-DEC-2026\n");
    EXPECT_EQ(pass_over(out, "procs-b"),
              "ZZZZ,T0004,14:05:33,21-DEC-2026\n"
              "TOP,0000042,T0004,75.0,50.0,25.0,20000,1200,160,3600,480,250,2,my prog,3,5\n"
              "TOP,0000077,T0004,5.0,5.0,0.0,4000,400,40,80,200,0,0,evil) R 1 1,1,0\n");
}

TEST(TopCapture, CommandListWritesMatchesWhateverTheirCpu) {
    CaptureBuffer out;
    start_capture(fixture("procs-a"), [] {
        top_on();
        static const char* names[] = {"idl", "ini"};
        vrix::g.cmdlist[0] = names[0];
        vrix::g.cmdlist[1] = names[1];
        vrix::g.cmdfound = 2;
    });
    vrix::top_page_kb() = 4;
    vrix::set_first_pass_flags();
    pass_over(out, "procs-a");
    // idle, and its comma would shift the columns after it
    EXPECT_EQ(pass_over(out, "procs-b"),
              "ZZZZ,T0002,14:05:33,21-DEC-2026\n"
              "TOP,0000001,T0002,0.0,0.0,0.0,8000,1600,400,1000,1200,0,0,init,1,0\n"
              "TOP,0000500,T0002,0.0,0.0,0.0,0,0,0,0,0,0,0,idler x,1,0\n");
}

TEST(TopCapture, ThresholdIsStrictlyExceeded) {
    // Over 10 seconds one tick is exactly 0.1%: not written; two ticks are.
    std::string a = temp_dir(), b = temp_dir();
    auto proc = [](const std::string& root, int pid, int ticks) {
        std::string d = root + "/proc/" + std::to_string(pid);
        std::filesystem::create_directories(d);
        write_file(d + "/stat", std::to_string(pid) + " (p" + std::to_string(pid) + ") S 1 1 1 0 -1 0 0 0 0 0 " +
                                    std::to_string(ticks) +
                                    " 0 0 0 20 0 1 0 5 100 5 9 1 2 3 0 0 0 0 0 0 0 0 0 17 0 0 0 0\n");
        write_file(d + "/statm", "1 1 1 1 0 1 0\n");
    };
    proc(a, 10, 0);
    proc(a, 20, 0);
    proc(b, 10, 1);
    proc(b, 20, 2);
    CaptureBuffer out;
    start_capture(a, top_on);
    vrix::set_first_pass_flags();
    capture_pass(a, 10.0);
    out.clear();
    capture_pass(b, 10.0);
    auto rows = rows_with(out.text(), "TOP,");
    ASSERT_EQ(rows.size(), 1u) << out.text();
    EXPECT_EQ(rows[0].substr(0, 22), "TOP,0000020,T0002,0.2,");
}

TEST(TopCapture, ReusedPidIsAnotherProcess) {
    // One tree changed between passes: pid 50 runs "worker", ends, and its
    // pid goes to "other", started later and with smaller counters.
    using namespace std::string_literals;
    std::string root = temp_dir();
    FakeProc worker{.pid = 50, .comm = "worker", .utime = 5000, .stime = 1000, .start = 1000,
                    .cmdline = "/bin/worker\0-a\0"s};
    FakeProc other{.pid = 50, .comm = "other", .utime = 20, .start = 7000,
                   .cmdline = "/bin/other\0-b\0"s};
    CaptureBuffer out;
    start_capture(root, top_with_args);
    vrix::top_ticks_per_second() = 100;
    vrix::top_page_kb() = 4;
    vrix::set_first_pass_flags();
    write_proc(root, worker);
    pass_over(out, root);
    worker.utime += 100;
    write_proc(root, worker);
    std::string text = pass_over(out, root);
    std::filesystem::remove_all(root + "/proc/50");
    write_proc(root, other);
    // the newcomer is not compared with the worker's counters
    text += pass_over(out, root);
    other.utime += 50;
    write_proc(root, other);
    text += pass_over(out, root);
    auto rows = rows_with(text, "TOP,");
    ASSERT_EQ(rows.size(), 2u) << text;
    EXPECT_EQ(rows[0].substr(0, 35), "TOP,0000050,T0002,50.0,50.0,0.0,40,") << text;
    EXPECT_EQ(rows[1].substr(0, 35), "TOP,0000050,T0004,25.0,25.0,0.0,40,") << text;
    EXPECT_EQ(rows_with(text, "UARG,T"),
              (std::vector<std::string>{"UARG,T0002,0000050,worker,/bin/worker -a",
                                        "UARG,T0004,0000050,other,/bin/other -b"}));
}

TEST(TopCapture, ReadingFromBeforeAPassWithoutTheSectionIsNotCompared) {
    CaptureBuffer out;
    start_capture(fixture("procs-a"), top_on);
    vrix::set_first_pass_flags();
    pass_over(out, "procs-a");
    vrix::g.show_top = 0;
    pass_over(out, "procs-a");
    vrix::g.show_top = 1;
    // q's table is from two passes ago: its differences span two intervals
    EXPECT_EQ(rows_with(pass_over(out, "procs-b"), "TOP,").size(), 0u);
    EXPECT_EQ(rows_with(pass_over(out, "procs-b"), "TOP,").size(), 0u);  // nothing used
    EXPECT_EQ(rows_with(pass_over(out, "procs-a"), "TOP,").size(), 0u);
    EXPECT_EQ(rows_with(pass_over(out, "procs-b"), "TOP,").size(), 2u);
}

TEST(TopCapture, RrdModeWritesHeadersOnly) {
    CaptureBuffer out;
    start_capture(fixture("procs-a"), [] {
        top_with_args();
        vrix::g.show_rrd = 1;
    });
    vrix::write_section_headers();
    std::string text = out.text();
    vrix::set_first_pass_flags();
    text += pass_over(out, "procs-a");
    text += pass_over(out, "procs-b");
    EXPECT_EQ(rows_with(text, "TOP,").size(), 2u) << text;
    EXPECT_EQ(rows_with(text, "UARG,").size(), 0u) << text;
}
