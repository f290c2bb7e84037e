// The process scan's kept stat descriptors (re-read, replaced, gone, over
// their bound) and the statm files read only for the rows written.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "sections/proc.h"
#include "sections/table.h"
#include "sections/top.h"

using namespace vrix_test;

namespace {

// Reused from scan to scan. Only the first n entries, n being the scan's return value, belong to
// the latest one.
std::vector<vrix::procsinfo> table;

// pid -> utime and start time of one scan, in the scan's order
std::vector<std::string> scan_all() {
    int n = vrix::scan_processes(table, true, false);
    std::vector<std::string> got;
    for (int i = 0; i < n; i++) {
        const vrix::procsinfo& pi = table[static_cast<size_t>(i)];
        got.push_back(std::to_string(pi.pi_pid) + ":" + std::to_string(pi.pi_utime) + "/" +
                      std::to_string(pi.pi_start_time));
    }
    // Sorted as text, so results do not depend on directory order. Text order equals pid order
    // only while the pids have the same number of digits.
    std::sort(got.begin(), got.end());
    return got;
}

}  // namespace

TEST(ProcScanKept, RereadsRewrittenAndReplacedFilesAndDropsGoneOnes) {
    std::string dir = temp_dir();
    write_proc(dir, {.pid = 5, .comm = "a", .utime = 10, .start = 100, .cmdline = ""});
    write_proc(dir, {.pid = 6, .comm = "b", .utime = 20, .start = 200, .cmdline = ""});
    fresh_state(dir);
    EXPECT_EQ(scan_all(), (std::vector<std::string>{"5:10/100", "6:20/200"}));
    EXPECT_EQ(vrix::proc_kept(), 2u);
    // rewritten in place (the kept descriptor's own file), and a new file put
    // in its place: a pid taken by a later process
    write_proc(dir, {.pid = 5, .comm = "a", .utime = 11, .start = 100, .cmdline = ""});
    // Written beside the old file and renamed over it, so the path leads to a different file. A
    // descriptor kept from the first scan would still read the old one, with 20 and 200.
    std::string fresh = dir + "/proc/6/stat.new";
    // The fields that matter are the 14th, utime 3, and the 22nd, start time 900, which give
    // "6:3/900".
    write_file(fresh, "6 (c) S 1 6 6 0 -1 4194560 0 0 0 0 3 0 0 0 20 0 1 0 900 100 5 9 1 2 3 0 0 0 0 "
                      "0 0 0 0 0 17 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    std::filesystem::rename(fresh, dir + "/proc/6/stat");
    EXPECT_EQ(scan_all(), (std::vector<std::string>{"5:11/100", "6:3/900"}));
    EXPECT_EQ(vrix::proc_kept(), 2u);
    // one ends: its descriptor goes with it; one whose file went before its
    // directory is gone too, quietly
    std::filesystem::remove_all(dir + "/proc/5");
    // Pid 6 keeps its directory but loses its stat file, as when a process ends in the middle of a
    // scan.
    std::filesystem::remove(dir + "/proc/6/stat");
    // Captured to prove silence: neither standard error nor errorstr may mention the two processes
    // that went.
    testing::internal::CaptureStderr();
    EXPECT_EQ(scan_all(), std::vector<std::string>{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(vrix::errorstr, "");
    EXPECT_EQ(vrix::proc_kept(), 0u);
}

TEST(ProcScanKept, BeyondTheBoundFilesAreOpenedEachScan) {
    std::string dir = temp_dir();
    // No start time is given, hence the "/0" in the expected strings.
    for (int pid = 1; pid <= 5; pid++) write_proc(dir, {.pid = pid, .comm = "p", .utime = 1, .cmdline = ""});
    fresh_state(dir);
    // Two of the five files may stay open, so the other three are opened again in each pass.
    vrix::proc_keep_limit() = 2;
    std::vector<std::string> want;
    for (int pass = 1; pass <= 3; pass++) {
        want.clear();
        for (int pid = 1; pid <= 5; pid++) {
            // utime equals the pass number, so a stale reading shows at once: in pass 2 each
            // process has to read 2, whether its descriptor was kept or not.
            write_proc(dir, {.pid = pid, .comm = "p", .utime = static_cast<unsigned long>(pass), .cmdline = ""});
            want.push_back(std::to_string(pid) + ":" + std::to_string(pass) + "/0");
        }
        EXPECT_EQ(scan_all(), want) << pass;
        EXPECT_EQ(vrix::proc_kept(), 2u) << pass;
    }
    // another tree: nothing kept from the first is read
    std::string other = temp_dir();
    // Pid 3 exists in both trees. A descriptor left from the first would give 3, the last pass,
    // instead of 77.
    write_proc(other, {.pid = 3, .comm = "q", .utime = 77, .cmdline = ""});
    vrix::set_root(other);
    EXPECT_EQ(scan_all(), std::vector<std::string>{"3:77/0"});
    EXPECT_EQ(vrix::proc_kept(), 1u);
}

TEST(ProcScanKept, DescriptorsAreNotInherited) {
    std::string dir = temp_dir();
    write_proc(dir, {.pid = 5, .comm = "a", .cmdline = ""});
    fresh_state(dir);
    ASSERT_EQ(scan_all().size(), 1u);
    ASSERT_EQ(vrix::proc_kept(), 1u);
    // The descriptor number is not exposed, so it is looked up through the links in /proc/self/fd.
    // These show resolved paths, so the comparison needs temp_dir() to give a path without
    // symbolic links.
    int kept = -1;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The error_code form does not throw if an entry cannot be read, for example because it
        // has closed meanwhile.
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec) == dir + "/proc/5/stat")
            kept = std::stoi(e.path().filename().string());
    }
    // Fatal, since the fcntl checks mean nothing without a real descriptor.
    ASSERT_GE(kept, 0);
    EXPECT_NE(fcntl(kept, F_GETFD) & FD_CLOEXEC, 0);
    vrix::proc_scan_reset();
    EXPECT_EQ(vrix::proc_kept(), 0u);
    // fcntl fails on a closed descriptor. Nothing may be opened between the reset and this call,
    // or the number could be in use again.
    EXPECT_EQ(fcntl(kept, F_GETFD), -1);
}

namespace {
// At file level because the hook is a plain function pointer and cannot carry state.
int statm_opens = 0;
int count_statm(const char* path, int flags) {
    size_t n = strlen(path);
    // The length test keeps path + n - 6 from pointing before the start of a short path.
    // "/proc/5/stat" does not match and is not counted.
    if (n >= 6 && strcmp(path + n - 6, "/statm") == 0) statm_opens++;
    return open(path, flags);
}
}  // namespace

TEST(ProcScanStatm, ReadForTheRowsWrittenOnly) {
    // Puts the open hook back when the test leaves, also when a failed ASSERT returns early.
    // Otherwise later tests would run with a replaced open.
    struct restore {
        vrix::open_fn was = vrix::proc_open();
        ~restore() { vrix::proc_open() = was; }
    } keep;
    std::string dir = temp_dir();
    write_proc(dir, {.pid = 5, .comm = "busy", .utime = 0, .resident = 7, .cmdline = ""});
    for (int pid = 6; pid <= 9; pid++) write_proc(dir, {.pid = pid, .comm = "idle", .cmdline = ""});
    CaptureBuffer out;
    start_capture(dir, [] {
        vrix::g.show_top = 1;
        vrix::g.show_topmode = 3;
    });
    vrix::set_first_pass_flags();
    // Fixed page size and tick rate, so the expected figures do not depend on the machine.
    vrix::top_page_kb() = 4;
    vrix::top_ticks_per_second() = 100;
    vrix::proc_open() = count_statm;
    // This pass gives the baseline that the next one is compared with.
    capture_pass(dir, 2.0);
    write_proc(dir, {.pid = 5, .comm = "busy", .utime = 100, .resident = 7, .cmdline = ""});
    out.clear();
    // Zeroed after the baseline pass, whose opens are not under test.
    statm_opens = 0;
    capture_pass(dir, 2.0);
    // Five processes were scanned, but only pid 5 used time and gets a row.
    EXPECT_EQ(statm_opens, 1);
    // its figures are this pass's: 7 pages of 4 KB resident
    std::vector<std::string> rows = rows_with(out.text(), "TOP,0000005,");
    ASSERT_EQ(rows.size(), 1u) << out.text();
    // utime rose by 100 ticks, which at 100 a second is 1 s of the 2.0 s interval: 50.0. The 28 is
    // 7 pages of 4 KB.
    EXPECT_NE(rows[0].find(",50.0,50.0,0.0,40,28,4,4,4,"), std::string::npos) << rows[0];
    // a busy process that ends before its statm is read writes no row
    write_proc(dir, {.pid = 5, .comm = "busy", .utime = 200, .resident = 7, .cmdline = ""});
    vrix::proc_open() = [](const char* path, int flags) {
        size_t n = strlen(path);
        if (n >= 8 && strcmp(path + n - 8, "/5/statm") == 0) {
            // Set as a real open would leave it for a file that has gone.
            errno = ENOENT;
            return -1;
        }
        return open(path, flags);
    };
    out.clear();
    capture_pass(dir, 2.0);
    EXPECT_TRUE(rows_with(out.text(), "TOP,0000005,").empty()) << out.text();
}

namespace {

// pid -> the utime of its reading of the last scan ("-" for none), this scan
std::vector<std::string> visit_all() {
    // Not sorted, unlike scan_all, so the expected lists also fix the order in which scan_each
    // visits. The earlier reading is turned into text inside the callback, so no pointer outlives
    // the call.
    std::vector<std::string> got;
    vrix::scan_each([&](vrix::procsinfo& pi, const vrix::proc_last* before) {
        got.push_back(std::to_string(pi.pi_pid) + ":" +
                      (before ? std::to_string(before->utime) + "/" + std::to_string(before->start)
                              : std::string("-")));
        return true;
    });
    return got;
}

}  // namespace

TEST(ProcScanReadings, EachProcessMeetsItsReadingOfTheLastScan) {
    std::string dir = temp_dir();
    write_proc(dir, {.pid = 5, .comm = "a", .utime = 10, .start = 100, .cmdline = ""});
    write_proc(dir, {.pid = 6, .comm = "b", .utime = 20, .start = 200, .cmdline = ""});
    fresh_state(dir);
    EXPECT_EQ(visit_all(), (std::vector<std::string>{"5:-", "6:-"}));
    // a malformed text is no reading; a new process has none yet
    write_proc(dir, {.pid = 5, .comm = "a", .utime = 11, .start = 100, .cmdline = ""});
    // The text breaks off at a field that is not a number, so pid 6 is not visited in the next
    // scan.
    write_file(dir + "/proc/6/stat", "6 (b) S 1 x\n");
    write_proc(dir, {.pid = 7, .comm = "c", .utime = 30, .start = 300, .cmdline = ""});
    testing::internal::CaptureStderr();
    EXPECT_EQ(visit_all(), (std::vector<std::string>{"5:10/100", "7:-"}));
    testing::internal::GetCapturedStderr();
    // The count is 3 although two processes were visited. Pid 6 has no usable figures, though, and
    // meets "-" again below.
    EXPECT_EQ(vrix::proc_readings(), 3u);
    write_proc(dir, {.pid = 6, .comm = "b", .utime = 21, .start = 200, .cmdline = ""});
    EXPECT_EQ(visit_all(), (std::vector<std::string>{"5:11/100", "6:-", "7:30/300"}));
    // another tree: its files are opened afresh, the readings still pair
    std::string other = temp_dir();
    write_proc(other, {.pid = 5, .comm = "a", .utime = 12, .start = 100, .cmdline = ""});
    vrix::set_root(other);
    // Pid 5 has the same start time in both trees and still meets its 11 from the first. The
    // readings of 6 and 7 go, as neither pid is in this tree.
    EXPECT_EQ(visit_all(), (std::vector<std::string>{"5:11/100"}));
    EXPECT_EQ(vrix::proc_kept(), 1u);
    EXPECT_EQ(vrix::proc_readings(), 1u);
}

// Three passes with utime 0, 100 and 300, so that the last interval differs from the total since
// the start.
TEST(ProcScanReadings, ACaptureRanksOnlyTheProcessesItWrites) {
    std::string dir = temp_dir();
    write_proc(dir, {.pid = 5, .comm = "busy", .utime = 0, .resident = 7, .cmdline = ""});
    for (int pid = 6; pid <= 9; pid++) write_proc(dir, {.pid = pid, .comm = "idle", .cmdline = ""});
    CaptureBuffer out;
    start_capture(dir, [] {
        vrix::g.show_top = 1;
        vrix::g.show_topmode = 3;
    });
    vrix::set_first_pass_flags();
    vrix::top_ticks_per_second() = 100;
    capture_pass(dir, 2.0);
    write_proc(dir, {.pid = 5, .comm = "busy", .utime = 100, .resident = 7, .cmdline = ""});
    capture_pass(dir, 2.0);
    write_proc(dir, {.pid = 5, .comm = "busy", .utime = 300, .resident = 7, .cmdline = ""});
    // Only the third pass is to be looked at.
    out.clear();
    capture_pass(dir, 2.0);
    // every process leaves its reading; one row, over the last interval only
    EXPECT_EQ(vrix::proc_readings(), 5u);
    std::vector<std::string> rows = rows_with(out.text(), "TOP,");
    ASSERT_EQ(rows.size(), 1u) << out.text();
    EXPECT_EQ(rows[0].rfind("TOP,0000005,", 0), 0u) << rows[0];
    // 200 ticks at 100 a second are 2 s over 2.0 s: 100.0. Counting from the first pass would use
    // 300 ticks instead.
    EXPECT_NE(rows[0].find(",100.0,100.0,0.0,"), std::string::npos) << rows[0];
}
