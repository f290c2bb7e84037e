// Control groups: the cgroup2 files' parsers, the figures of two readings of
// a fixture tree (exact CPU per cent, throttling, an OOM kill), the rows byte
// for byte with a cgroup appearing in the second reading, and the
// container's memory limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "helpers.h"
#include "panel_screen.h"
#include "model/state.h"
#include "sections/cgroup.h"
#include "sections/table.h"

using namespace vrix_test;

namespace {

TEST(Cgroup, Parsers) {
    struct {
        const char* text;
        int64_t v;
    } limits[] = {{"max\n", -1}, {"536870912\n", 536870912}, {"", -1}, {"-5\n", -1}, {"x\n", -1},
                  {"99999999999999999999999\n", 9223372036854775807LL}};
    for (const auto& c : limits) EXPECT_EQ(vrix::cgroup_limit_value(c.text), c.v) << c.text;

    const std::string stat = "usage_usec 1200\nuser_usec 800\nsystem_usec 400\nnr_periods 7\n";
    EXPECT_EQ(vrix::cgroup_keyed(stat, "usage_usec"), 1200);
    EXPECT_EQ(vrix::cgroup_keyed(stat, "system_usec"), 400);
    EXPECT_EQ(vrix::cgroup_keyed(stat, "nr_throttled"), -1);  // no quota ever set
    EXPECT_EQ(vrix::cgroup_keyed("oom 2\noom_kill 1\n", "oom"), 2);  // a key, not a prefix
    EXPECT_EQ(vrix::cgroup_keyed("oom 2\noom_kill 1\n", "oom_kill"), 1);

    vrix::cgroup_reading r;
    vrix::cgroup_io_sum("8:0 rbytes=100 wbytes=200 rios=1 wios=2 dbytes=9 dios=9\n"
                        "253:0 rbytes=50 wbytes=0 rios=3 wios=0 dbytes=0 dios=0\n",
                        r);
    EXPECT_EQ(r.rbytes, 150);
    EXPECT_EQ(r.wbytes, 200);
    EXPECT_EQ(r.rios, 4);
    EXPECT_EQ(r.wios, 2);
    vrix::cgroup_io_sum("", r);  // no device yet: nothing read or written
    EXPECT_EQ(r.rbytes, 0);

    EXPECT_DOUBLE_EQ(vrix::cgroup_some_avg10("some avg10=1.25 avg60=0.00 avg300=0.00 total=9\n"
                                             "full avg10=7.00 avg60=0.00 avg300=0.00 total=0\n"),
                     1.25);
    EXPECT_EQ(vrix::cgroup_some_avg10("full avg10=7.00\n"), -1);
    EXPECT_EQ(vrix::cgroup_some_avg10("some avg10=nan\n"), -1);

    struct {
        const char* text;
        const char* path;
    } paths[] = {
        {"0::/system.slice/x.service\n", "/system.slice/x.service"},
        {"12:memory:/user.slice\n1:name=systemd:/user.slice\n0::/user.slice/u.scope\n",
         "/user.slice/u.scope"},
        {"0::/\n", "/"},
        {"3:cpu:/a\n", ""},  // cgroup v1 only
        {"", ""},
    };
    for (const auto& c : paths) EXPECT_EQ(vrix::cgroup_path_of(c.text), c.path) << c.text;
    EXPECT_EQ(vrix::cgroup_path_of(nullptr), "");
}

const vrix::cgroup_row* find(const std::string& path) {
    for (const vrix::cgroup_row& r : vrix::cgroup_derived().rows)
        if (r.path == path) return &r;
    return nullptr;
}

TEST(Cgroup, FiguresOverTwoReadings) {
    start_capture(fixture("cg-a"), [] { vrix::capture_defaults(); });
    CaptureBuffer out;
    vrix::write_section_headers();
    capture_pass(fixture("cg-a"), 2.0);
    capture_pass(fixture("cg-b"), 2.0);
    const vrix::cgroup_figures& f = vrix::cgroup_derived();
    ASSERT_TRUE(f.mounted);
    EXPECT_EQ(f.mount, "/sys/fs/cgroup");
    std::vector<std::string> order;
    for (const auto& r : f.rows) order.push_back(r.path);
    // Busiest first (a tie by path); the new ones, without a rate, last.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "machine.slice", "machine.slice/ctr-1.scope", "system.slice",
                         "system.slice/db.service", "system.slice/sshd.service", "user.slice",
                         "user.slice/user-1000.slice", "docker", "docker/4f2a9c1e"}));

    const vrix::cgroup_row* db = find("system.slice/db.service");
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->rated);
    EXPECT_DOUBLE_EQ(db->cpu, 50.0);  // 1 000 000 us in 2 s: half a CPU, its cpu.max
    EXPECT_DOUBLE_EQ(db->user, 40.0);
    EXPECT_DOUBLE_EQ(db->sys, 10.0);
    EXPECT_DOUBLE_EQ(db->throttled_pct, 75.0);  // 15 of 20 periods
    EXPECT_EQ(db->throttled_new, 15);
    EXPECT_DOUBLE_EQ(db->throttled_ms, 300.0);
    EXPECT_DOUBLE_EQ(db->memory_mb, 256.0);
    EXPECT_EQ(db->limit_mb, -1);

    const vrix::cgroup_row* sshd = find("system.slice/sshd.service");
    ASSERT_NE(sshd, nullptr);
    EXPECT_DOUBLE_EQ(sshd->cpu, 10.0);
    EXPECT_EQ(sshd->throttled_pct, -1);  // no period ran: no quota
    EXPECT_TRUE(sshd->io_known);
    EXPECT_DOUBLE_EQ(sshd->read_kbs, 100.0);  // both devices
    EXPECT_DOUBLE_EQ(sshd->write_kbs, 200.0);
    EXPECT_DOUBLE_EQ(sshd->ios, 30.0);

    const vrix::cgroup_row* ctr = find("machine.slice/ctr-1.scope");
    ASSERT_NE(ctr, nullptr);
    EXPECT_DOUBLE_EQ(ctr->cpu, 150.0);
    EXPECT_EQ(ctr->oom_total, 2);
    EXPECT_EQ(ctr->oom_new, 1);
    EXPECT_DOUBLE_EQ(ctr->limit_mb, 512.0);  // memory.max below memory.high

    const vrix::cgroup_row* fresh = find("docker/4f2a9c1e");
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->rated);
    EXPECT_FALSE(fresh->io_known);
    EXPECT_DOUBLE_EQ(fresh->memory_mb, 32.0);
}

TEST(Cgroup, RowsOverTwoReadingsByteForByte) {
    start_capture(fixture("cg-a"), [] { vrix::capture_defaults(); });
    CaptureBuffer out;
    vrix::write_section_headers();
    const std::string cols =
        "machine.slice,system.slice,user.slice,machine.slice/ctr-1.scope,system.slice/db.service,"
        "system.slice/sshd.service,user.slice/user-1000.slice";
    EXPECT_EQ(rows_with(out.text(), "CG"),
              (std::vector<std::string>{"CGCPU,Cgroup CPU % testhost," + cols,
                                        "CGMEM,Cgroup Memory MB testhost," + cols,
                                        "CGREAD,Cgroup Read KB/s testhost," + cols,
                                        "CGWRITE,Cgroup Write KB/s testhost," + cols}));
    out.clear();
    capture_pass(fixture("cg-a"), 2.0);
    // The start's reading gives no rate: it was not taken when pass 1's seconds began.
    EXPECT_EQ(rows_with(out.text(), "CGCPU"),
              (std::vector<std::string>{"CGCPU," + std::string(vrix::tag()) + ",,,,,,,"}));
    out.clear();
    capture_pass(fixture("cg-b"), 2.0);
    const std::string t = vrix::tag();
    // Two new cgroups: a fresh header, the old columns first; no rate yet.
    const std::string more = cols + ",docker,docker/4f2a9c1e";
    EXPECT_EQ(rows_with(out.text(), "CG"),
              (std::vector<std::string>{
                  "CGCPU,Cgroup CPU % testhost," + more,
                  "CGMEM,Cgroup Memory MB testhost," + more,
                  "CGREAD,Cgroup Read KB/s testhost," + more,
                  "CGWRITE,Cgroup Write KB/s testhost," + more,
                  "CGCPU," + t + ",150.0,60.0,5.0,150.0,50.0,10.0,5.0,,",
                  "CGMEM," + t + ",500.0,300.0,64.0,500.0,256.0,8.0,64.0,32.0,32.0",
                  "CGREAD," + t + ",0.0,0.0,0.0,0.0,0.0,100.0,0.0,,",
                  "CGWRITE," + t + ",0.0,0.0,0.0,0.0,0.0,200.0,0.0,,"}));
    EXPECT_TRUE(row_faults(out.text()).empty());
    // Back to the first tree: the new ones are gone, their columns empty.
    out.clear();
    capture_pass(fixture("cg-a"), 3.0);
    EXPECT_EQ(rows_with(out.text(), "CGMEM"),
              (std::vector<std::string>{"CGMEM," + std::string(vrix::tag()) +
                                        ",500.0,300.0,64.0,500.0,256.0,8.0,64.0,,"}));
}

// A tree without a cgroup2 mount writes no row and no header.
TEST(Cgroup, NoMountNoRows) {
    start_capture(fixture("basic"), [] { vrix::capture_defaults(); });
    CaptureBuffer out;
    vrix::write_section_headers();
    capture_pass(fixture("basic"), 2.0);
    EXPECT_TRUE(rows_with(out.text(), "CG").empty());
    EXPECT_FALSE(vrix::cgroup_derived().mounted);
    EXPECT_EQ(vrix::cgroup_memory_limit_mb(), -1);
}

// This process's cgroup and its ancestors: the lowest limit; none above the
// mount's root when the mount shows a cgroup below the root (a namespace).
TEST(Cgroup, ContainerMemoryLimit) {
    fresh_state(fixture("cg-a"));
    EXPECT_DOUBLE_EQ(vrix::cgroup_memory_limit_mb(), 512.0);

    std::string root = copy_tree("cg-a");
    write_file(root + "/proc/self/cgroup", "0::/user.slice/user-1000.slice\n");
    fresh_state(root);
    EXPECT_DOUBLE_EQ(vrix::cgroup_memory_limit_mb(), 1024.0);  // its memory.high

    // Mounted at the container's own cgroup: its files are the mount's root.
    write_file(root + "/proc/self/mountinfo",
               "30 25 0:26 /machine.slice /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
    write_file(root + "/proc/self/cgroup", "0::/machine.slice/ctr-1.scope\n");
    std::filesystem::create_directories(root + "/sys/fs/cgroup/ctr-1.scope");
    write_file(root + "/sys/fs/cgroup/ctr-1.scope/memory.max", "268435456\n");
    fresh_state(root);
    EXPECT_DOUBLE_EQ(vrix::cgroup_memory_limit_mb(), 256.0);
    write_file(root + "/proc/self/cgroup", "0::/elsewhere\n");  // outside what the mount shows
    fresh_state(root);
    EXPECT_EQ(vrix::cgroup_memory_limit_mb(), -1);
}

}  // namespace
