// Which mount points a pass asks the kernel about.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "helpers.h"
#include "model/state.h"
#include "sections/jfs.h"

using namespace vrix;
using vrix_test::fixture;

namespace {

std::mutex asked_lock;
std::multiset<std::string> asked;

bool counting_statfs(const jfs& e, jfs_space& s) {
    {
        std::lock_guard<std::mutex> lk(asked_lock);
        asked.insert(e.name);
    }
    if (e.name == "/vrix-not-mounted-here") {
        s.absent = true;
        return false;
    }
    s = {4096, 100, 25, 25};
    return true;
}

}  // namespace

// A capture writes none of the kernel's own filesystems, so it does not ask
// them; the panel lists them, so an interactive pass asks every mount.
TEST(JfsAsking, CaptureAsksOnlyTheMountsItWrites) {
    for (int cursed = 0; cursed < 2; cursed++) {
        SCOPED_TRACE(cursed);
        vrix_test::start_capture(fixture("jfs-mixed"), [] { g.show_jfs = 1; });
        set_jfs_statfs(counting_statfs);
        g.cursed = cursed;
        {
            std::lock_guard<std::mutex> lk(asked_lock);
            asked.clear();
        }
        vrix_test::CaptureBuffer out;
        vrix_test::capture_pass(fixture("jfs-mixed"), 2.0);
        vrix_test::capture_pass(fixture("jfs-mixed"), 2.0);
        std::lock_guard<std::mutex> lk(asked_lock);
        std::set<std::string> names(asked.begin(), asked.end());
        std::set<std::string> want = {"/", "/dev", "/tmp", "/usr", "/var", "/vrix-not-mounted-here"};
        if (cursed) want.insert({"/proc", "/sys", "/dev/pts", "/dev/shm"});
        EXPECT_EQ(names, want);
        EXPECT_EQ(asked.size(), 2 * want.size());  // each once a pass
        if (!cursed) {
            EXPECT_EQ(vrix_test::rows_with(out.text(), "JFSFILE,T"),
                      (std::vector<std::string>{"JFSFILE,T0001,75.0,75.0,75.0,75.0,75.0",
                                                "JFSFILE,T0002,75.0,75.0,75.0,75.0,75.0"}));
        }
    }
}

namespace {

std::map<std::string, std::thread::id> asked_on;

bool thread_statfs(const jfs& e, jfs_space& s) {
    {
        std::lock_guard<std::mutex> lk(asked_lock);
        asked_on[e.name] = std::this_thread::get_id();
    }
    s = {4096, 100, 50, 50};
    return true;
}

}  // namespace

// A local filesystem answers from memory: the pass asks it without the
// worker's round trip. One on a server, or reached through one, keeps the
// worker and its deadline.
TEST(JfsAsking, LocalFilesystemsAskedByThePassItself) {
    std::string root = vrix_test::temp_dir();
    mkdir((root + "/etc").c_str(), 0755);
    vrix_test::write_file(root + "/etc/mtab",
                          "/dev/a / ext4 rw 0 0\nsrv:/x /net nfs rw 0 0\n/dev/b /net/in ext4 rw 0 0\n"
                          "/dev/c /data xfs rw 0 0\nover /ov overlay rw 0 0\n/dev/d /netx tmpfs rw 0 0\n");
    vrix_test::start_capture(root, [] { g.show_jfs = 1; });
    set_jfs_statfs(thread_statfs);
    {
        std::lock_guard<std::mutex> lk(asked_lock);
        asked_on.clear();
    }
    vrix_test::CaptureBuffer out;
    vrix_test::capture_pass(root, 2.0);
    std::lock_guard<std::mutex> lk(asked_lock);
    ASSERT_EQ(asked_on.size(), 6u);
    for (const char* name : {"/", "/data", "/netx"})
        EXPECT_EQ(asked_on[name], std::this_thread::get_id()) << name;
    for (const char* name : {"/net", "/net/in", "/ov"})
        EXPECT_NE(asked_on[name], std::this_thread::get_id()) << name;
    EXPECT_EQ(vrix_test::rows_with(out.text(), "JFSFILE,T"),
              std::vector<std::string>{"JFSFILE,T0001,50.0,50.0,50.0,50.0,50.0,50.0"});
}
