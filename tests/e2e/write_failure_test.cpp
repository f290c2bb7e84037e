// A capture whose writes fail says so, ends with a failing status, and keeps
// whole snapshots only: a snapshot that does not fit is cut off the file again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/background.h"
#include "app/loop.h"
#include "capture/capture.h"
#include "capture/config.h"
#include "capture/schema.h"
#include "helpers.h"
#include "model/state.h"
#include "sections/table.h"

using namespace vrix_test;

namespace {

// A disk with `room` bytes left (-1: no end); a write past it is cut short,
// the next one fails as a full disk does.
long room = -1;
ssize_t disk_write(int fd, const void* buf, size_t n) {
    if (room == 0) {
        errno = ENOSPC;
        return -1;
    }
    if (room > 0 && n > static_cast<size_t>(room)) n = static_cast<size_t>(room);
    ssize_t w = write(fd, buf, n);
    if (room > 0 && w > 0) room -= w;
    return w;
}

// Whole rows only, each as wide as its header.
bool rows_whole(const std::string& path) {
    std::vector<std::string> faults = row_faults(read_file(path));
    for (const std::string& f : faults) ADD_FAILURE() << f;
    return faults.empty();
}

// The row tags of each snapshot, in order.
std::vector<std::string> snapshot_shapes(const std::string& text) {
    std::vector<std::string> v;
    for (const auto& l : lines_of(text)) {
        std::string t = l.substr(0, l.find(','));
        if (t == "ZZZZ") v.emplace_back();
        else if (!v.empty() && l.find(",T0") != std::string::npos) v.back() += t + " ";
    }
    return v;
}

void configure() {
    vrix::g.show_smp = vrix::g.show_memory = vrix::g.show_vm = vrix::g.show_kernel = 1;
}

}  // namespace

TEST(WriteFailure, FullDeviceIsReportedOnceAndFailsTheRun) {
    auto r = run_vrix({"-F", "/dev/full", "-s", "0", "-c", "2"},
                      {"VRIX_ROOT=" + fixture("basic"), "VRIXDEBUG=1"}, temp_dir());
    EXPECT_EQ(r.status, 3);
    const std::string msg = "vrix: writing /dev/full failed: No space left on device";
    ASSERT_NE(r.err.find(msg), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(msg), r.err.rfind(msg)) << r.err;
}

// Room runs out in the middle of the start block or of a snapshot, then comes
// back: the file holds the start block (kept until it is in) and whole
// snapshots, and the header rows a section writes at its first snapshot
// come back with the next one when that snapshot is lost.
TEST(WriteFailure, UnitCutShortIsTakenBackAndWritingResumes) {
    struct Case {
        long start_room;          // room when the start block is written
        std::vector<long> rooms;  // room at each of four passes
        std::vector<std::string> zzzz;
    } cases[] = {
        {1000, {-1, 50, 0, -1}, {"ZZZZ,T0001", "ZZZZ,T0004"}},
        {-1, {300, -1, 1, -1}, {"ZZZZ,T0002", "ZZZZ,T0004"}},
    };
    for (const auto& c : cases) {
        setenv("TZ", "UTC", 1);
        std::string path = temp_dir() + "/cap.vrix";
        start_capture(fixture("basic"), configure);
        vrix::fp = fopen(path.c_str(), "w");
        ASSERT_NE(vrix::fp, nullptr);
        vrix::capture_write = disk_write;
        fix_host_fields();
        testing::internal::CaptureStderr();
        vrix::write_header_block(fixed_tm(31));
        vrix::write_section_headers();
        vrix::write_config_records();
        vrix::out().hold_start();
        room = c.start_room;
        vrix::flush_capture();
        vrix::set_first_pass_flags();
        for (long r : c.rooms) {
            room = r;
            capture_pass(fixture("basic"), 2.0);
        }
        std::string err = testing::internal::GetCapturedStderr();
        fclose(vrix::fp);
        vrix::fp = nullptr;
        vrix::capture_write = ::write;
        std::string text = read_file(path);
        EXPECT_EQ(text.rfind("AAA,progname,", 0), 0u) << c.start_room;
        std::vector<std::string> zzzz;
        for (const auto& z : rows_with(text, "ZZZZ")) zzzz.push_back(z.substr(0, 10));
        EXPECT_EQ(zzzz, c.zzzz) << text;
        auto shapes = snapshot_shapes(text);
        ASSERT_EQ(shapes.size(), 2u);
        EXPECT_EQ(shapes[0], shapes[1]);
        // its header row is written with the first snapshot
        EXPECT_EQ(rows_with(text, "VM,Paging").size(), 1u) << text;
        EXPECT_TRUE(rows_whole(path)) << text;
        EXPECT_EQ(vrix::end_status(), 3);
        EXPECT_NE(err.find("works again"), std::string::npos) << err;
    }
}

// A real filesystem that fills up and frees again: a 64 KB tmpfs mounted in
// a user and mount namespace of its own (so no privilege is needed), with
// room for the start block, whose BBBP rows describe the host.
TEST(WriteFailure, SmallFilesystemFillsAndFreesAgain) {
    std::string out = temp_dir();
    std::string size_probe = out + "/probe.vrix";
    auto probe = run_vrix({"-F", size_probe, "-s", "0", "-c", "1"},
                          {"VRIX_ROOT=" + fixture("basic"), "VRIXDEBUG=1"}, out);
    ASSERT_EQ(probe.status, 0);
    long size = static_cast<long>(read_file(size_probe).size()) + 64 * 1024;
    std::string script = out + "/fill.sh";
    write_file(script,
               "set -e\n"
               "d=\"$1\"; out=\"$2\"\n"
               "mount -t tmpfs -o size=\"$3\" none \"$d\"\n"
               "w() { i=0; until grep -q \"$1\" \"$2\"; do i=$((i+1));"
               " [ $i -gt 600 ] && return 1; sleep 0.1; done; }\n"
               "VRIXDEBUG=1 \"$4\" -F \"$d/cap\" -s 1 -c 8 2>\"$out/err\" &\n"
               "pid=$!\n"
               "w ZZZZ,T0002 \"$d/cap\"\n"
               "head -c 100000000 /dev/zero > \"$d/fill\" 2>/dev/null || true\n"
               "w failed \"$out/err\"\n"
               "w failed \"$out/err\"\n"
               "rm \"$d/fill\"\n"
               "w 'works again' \"$out/err\"\n"
               "set +e\n"
               "wait $pid\n"
               "echo $? > \"$out/status\"\n"
               "cp \"$d/cap\" \"$out/cap\"\n");
    std::string mnt = temp_dir();
    std::string cmd = "VRIX_ROOT='" + fixture("basic") + "' unshare -rm sh '" + script + "' '" +
                      mnt + "' '" + out + "' " + std::to_string(size) + " '" VRIX_BINARY "' 2>'" +
                      out + "/sh.err'";
    ASSERT_EQ(system(cmd.c_str()), 0) << read_file(out + "/sh.err") << read_file(out + "/err");
    EXPECT_EQ(read_file(out + "/status"), "3\n");
    std::string text = read_file(out + "/cap");
    auto zzzz = rows_with(text, "ZZZZ");
    EXPECT_LT(zzzz.size(), 8u);  // some snapshots found no room
    ASSERT_GE(zzzz.size(), 3u);
    EXPECT_EQ(zzzz.back().substr(0, 10), "ZZZZ,T0008");
    auto shapes = snapshot_shapes(text);
    for (const auto& s : shapes) EXPECT_EQ(s, shapes[0]);
    EXPECT_TRUE(rows_whole(out + "/cap")) << text.substr(text.find("ZZZZ"));
    EXPECT_EQ(text.back(), '\n');
}
