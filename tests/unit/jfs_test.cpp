// The mount table, the filesystem figures, the JFSFILE rows and the
// Filesystems panel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/loop.h"
#include "capture/capture.h"
#include "helpers.h"
#include "model/state.h"
#include "offscreen.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "sections/jfs.h"
#include "sections/table.h"

using namespace vrix;
using vrix_test::fixture;

namespace {

// Fixed answers for the real mount points the fixture's mount table lists.
bool fixed_statfs(const jfs& e, jfs_space& s) {
    // The numbers are the block size, the total blocks, the free blocks and the blocks free to
    // users, so "/" is (512 - 128) / 512 = 75% used.
    if (e.name == "/") s = {4096, 512, 128, 64};  // 2 MB, 0.25 MB free to users
    else if (e.name == "/dev") s = {1024, 2048, 2048, 2048};  // empty
    else if (e.name == "/tmp") return false;
    else if (e.name == "/usr") s = {4096, 0, 0, 0};
    else if (e.name == "/var") s = {0, 1000, 0, 0};  // full, no block size
    else if (e.name == "/vrix-not-mounted-here") {
        // Both this branch and the one for /tmp return false. The absent flag is what separates
        // "not mounted", which gets no column in the capture, from "statfs failed", which keeps
        // its column with an empty value.
        s.absent = true;
        return false;
    } else s = {4096, 100, 50, 50};
    return true;
}

void jfs_on() { g.show_jfs = 1; }

}  // namespace

// The panel and the capture leave out different mounts, so a name can pass one rule and not the
// other. /dev is hidden in the panel but captured, while /processing is shown in the panel but not
// captured. The panel's rule does not take a longer word for a match: /proc/fs/nfsd is pseudo, but
// /processing and /devices are not.
TEST(JfsRules, PanelAndCaptureExclusions) {
    struct Case {
        const char* name;
        bool pseudo, captured;
    } cases[] = {
        {"/", false, true},
        {"/proc", true, false},
        {"/proc/fs/nfsd", true, false},
        {"/processing", false, false},  // capture compares 5 characters
        {"/sys/fs/cgroup", true, false},
        {"/dev", true, true},
        {"/dev/pts", true, false},
        {"/dev/shm", true, false},
        {"/dev/mqueue", true, true},
        {"/devices", false, true},
        {"/rpc_pipe", true, true},
        {"/var/lib/nfs/rpc_pipefs", false, false},
        {"/var/lib/nfs", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jfs_pseudo(c.name), c.pseudo) << c.name;
        EXPECT_EQ(jfs_captured(c.name), c.captured) << c.name;
    }
}

TEST(JfsFigures, SizesAndPerCents) {
    using H = jfs_heard;
    struct Case {
        jfs_space s;
        // What was heard outranks the figures: the last two cases carry the same usable numbers as
        // the first, yet must come out with no size and no per cent.
        H heard;
        jfs_kind kind;
        // Size is the total blocks times the unit: 512 * 4096 bytes is 2 MB. Free space comes from
        // the fourth number, 64 * 4096 bytes or 0.25 MB in the first case. Where that number is 0
        // but the third is not, the third is used: 128 * 4096 bytes is 0.5 MB.
        float size, free;
        // The panel's per cent is the capture's plus one, held to 100: 75 becomes 76, an empty
        // disk shows 1, and a full one stays at 100.
        double used;
        // False whenever there is no per cent to give, which includes a successful answer with
        // zero blocks, where the division would have no meaning.
        bool known;
        float capture;
    } cases[] = {
        {{4096, 512, 128, 64}, H::space, jfs_kind::sized, 2.0f, 0.25f, 76.0, true, 75.0f},
        {{4096, 512, 512, 512}, H::space, jfs_kind::sized, 2.0f, 2.0f, 1.0, true, 0.0f},  // empty
        {{4096, 512, 0, 0}, H::space, jfs_kind::sized, 2.0f, 0.0f, 100.0, true, 100.0f},  // 101 held
        {{0, 256, 128, 0}, H::space, jfs_kind::sized, 1.0f, 0.5f, 51.0, true, 50.0f},  // 4096 assumed
        // counted in 1 KB fragments, whatever the 4 KB preferred block size
        {{4096, 2048, 1024, 512, 1024}, H::space, jfs_kind::sized, 2.0f, 0.5f, 51.0, true, 50.0f},
        {{0, 2048, 1024, 512, 1024}, H::space, jfs_kind::sized, 2.0f, 0.5f, 51.0, true, 50.0f},
        {{4096, 0, 0, 0}, H::space, jfs_kind::zero_blocks, 0, 0, 0, false, 0},
        {{}, H::failed, jfs_kind::failed, 0, 0, 0, false, 0},
        {{4096, 512, 128, 64}, H::not_answering, jfs_kind::not_answering, 0, 0, 0, false, 0},
        {{4096, 512, 128, 64}, H::not_mounted, jfs_kind::not_mounted, 0, 0, 0, false, 0},
    };
    jfs e;
    e.name = "/data";
    for (const Case& c : cases) {
        jfs_row r = jfs_figure(e, c.heard, c.s);
        SCOPED_TRACE(testing::Message() << c.s.blocks << " " << c.s.frsize);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_FLOAT_EQ(r.size_mb, c.size);
        EXPECT_FLOAT_EQ(r.free_mb, c.free);
        EXPECT_DOUBLE_EQ(r.used, c.used);
        EXPECT_EQ(r.known, c.known);
        EXPECT_FLOAT_EQ(r.capture_used, c.capture);
    }
    EXPECT_TRUE(jfs_figure(e, H::not_answering, {}).captured);  // a column, with no value
    EXPECT_FALSE(jfs_figure(e, H::not_mounted, {}).captured);
    // This long device name comes down to its final 20 characters, here also its last path
    // component. The 19-character name below must come back unchanged.
    e.device = "/dev/mapper/vg-root-lv-very-long";
    EXPECT_EQ(jfs_figure(e, H::failed, {}).device, "vg-root-lv-very-long");
    e.device = std::string(19, 'd');
    EXPECT_EQ(jfs_figure(e, H::failed, {}).device, e.device);
}

TEST(JfsTable, BothFormatsAndHiddenMounts) {
    vrix_test::fresh_state(fixture("empty"));
    // The true argument selects the mountinfo format. There the number of optional fields before
    // the lone "-" varies (one, two and none in these lines), so type and device have to be found
    // from the "-" and not by a fixed position.
    std::vector<jfs> v = jfs_parse_table(
        "22 1 0:21 / /proc rw,relatime shared:12 - proc proc rw\n"
        "30 1 8:1 / /my\\040data rw shared:1 master:2 - ext4 /dev/sda1 rw\n"
        "garbage\n"
        "41 1 0:40 / /proc rw - autofs systemd-1 rw\n",
        true);
    // Four lines give two entries: the malformed one is skipped, and the two mounts on /proc
    // become one.
    ASSERT_EQ(v.size(), 2u);
    // the later mount on /proc hides the earlier, in its place
    EXPECT_EQ(v[0].name, "/proc");
    EXPECT_EQ(v[0].type, "autofs");
    EXPECT_EQ(v[0].device, "systemd-1");
    EXPECT_EQ(v[0].id, 41);
    EXPECT_EQ(v[1].name, "/my data");
    EXPECT_EQ(v[1].device, "/dev/sda1");
    EXPECT_EQ(v[1].id, 30);
    // The path to ask about carries the root that fresh_state was given, while the name stays as
    // the table has it, with \040 decoded to a space.
    EXPECT_EQ(v[1].path, fixture("empty") + "/my data");
    v = jfs_parse_table("/dev/sda1 /my\\040data ext4 rw 0 0\n");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].name, "/my data");
    // The mtab format has no mount id, so -1 stands for none.
    EXPECT_EQ(v[0].id, -1);
}

TEST(JfsRows, RealAndPseudoMountPoints) {
    for (int rrd = 0; rrd < 2; rrd++) {
        vrix_test::start_capture(fixture("jfs-mixed"), jfs_on);
        set_jfs_statfs(fixed_statfs);
        g.show_rrd = rrd;
        vrix_test::CaptureBuffer out;
        jfs_section.header_rows();
        // the pseudo ones and the missing one are left out
        EXPECT_EQ(out.text(), "JFSFILE,JFS Filespace %Used testhost,/,/dev,/tmp,/usr,/var\n");
        // The header is dropped so that the rrd turn can compare the whole output, which must be
        // the update line and nothing else. The plain turn filters by tag, as other rows may be
        // there.
        out.clear();
        vrix_test::capture_pass(fixture("jfs-mixed"), 2.0);
        // statfs failing and zero blocks: no value, unknown to rrdtool
        if (rrd)
            EXPECT_EQ(out.text(),
                      "rrdtool update jfsfile.rrd " + std::string(tag()) + ":75.0:0.0:U:U:100.0\n");
        else
            EXPECT_EQ(vrix_test::rows_with(out.text(), "JFSFILE"),
                      std::vector<std::string>{"JFSFILE,T0001,75.0,0.0,,,100.0"});
    }
}

TEST(JfsPanel, EveryKindOfRow) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    vrix_test::fresh_state(fixture("jfs-mixed"));
    set_jfs_statfs(fixed_statfs);
    // With cursed set, a pass draws the panel as well, so the pad has to exist before capture_pass
    // runs.
    g.cursed = 1;
    initial_fill();
    g.loop = 0;
    EXPECT_EQ(apply_keys("jF", 2), 1);  // every kind, the kernel's own too
    padjfs = newpad(256, 150);
    vrix_test::capture_pass(fixture("jfs-mixed"), 2.0);
    const std::vector<std::string> want = {
        "Filesystem            SizeMB  FreeMB  Use% Type     MountPoint",
        "vg-root-lv-very-long       2       0   76% ext4     /",
        "/proc                      -       -     - proc     not a real filesystem",
        "/sys                       -       -     - sysfs    not a real filesystem",
        "/dev                       -       -     - devtmpfs not a real filesystem",
        "/dev/pts                   -       -     - devpts   not a real filesystem",
        "/dev/shm                   -       -     - tmpfs    not a real filesystem",
        "/tmp                                       tmpfs    statfs failed",
        "/usr                                       ext4     size=zero blocks!",
        "/dev/sdc1                  4       0  100% xfs      /var",
        "/vrix-not-mounted-here                     ext4     not mounted",
    };
    for (size_t k = 0; k < want.size(); k++)
        EXPECT_EQ(vrix_test::cells(padjfs, static_cast<int>(k) + 1), want[k]) << k;
    // By default the kernel's own filesystems stay out, as with df.
    EXPECT_EQ(apply_keys("F", 1), 1);
    vrix_test::capture_pass(fixture("jfs-mixed"), 2.0);
    const std::vector<std::string> real = {want[0], want[1], want[7], want[8], want[9], want[10], ""};
    for (size_t k = 0; k < real.size(); k++)
        EXPECT_EQ(vrix_test::cells(padjfs, static_cast<int>(k) + 1), real[k]) << k;
    // The test owns the pad. The pointer is cleared along with it so that no later pass draws into
    // a deleted window.
    delwin(padjfs);
    padjfs = nullptr;
}

namespace {

// What each mount point answers, changed by a test between passes.
std::map<std::string, jfs_space>* answers = nullptr;

// A mount point without an entry in the map answers as absent. The map must be set before a pass
// runs, since the pointer is followed without a check.
bool answer_of(const jfs& e, jfs_space& s) {
    auto it = answers->find(e.name);
    if (it == answers->end()) {
        s.absent = true;
        return false;
    }
    s = it->second;
    return true;
}

// Builds a mountinfo table in which the device name follows the id, so {5, "/new"} is a mount of
// /dev/x5.
std::string mountinfo(const std::vector<std::pair<int, const char*>>& mounts) {
    std::string t;
    for (const auto& [id, name] : mounts)
        t += std::to_string(id) + " 1 8:1 / " + name + " rw shared:1 - ext4 /dev/x" +
             std::to_string(id) + " rw\n";
    return t;
}

}  // namespace

TEST(JfsRows, MountsComeAndGoUnderTheirOwnNames) {
    for (int rrd = 0; rrd < 2; rrd++) {
        SCOPED_TRACE(rrd);
        std::string root = vrix_test::temp_dir();
        std::filesystem::create_directories(root + "/proc/self");
        std::string table = root + "/proc/self/mountinfo";
        vrix_test::write_file(table, mountinfo({{1, "/"}, {2, "/data"}, {3, "/home"}}));
        // The sixth number tells the filesystems apart. The fifth is 0, so blocks are counted in
        // the 4096-byte block size. With 75 of 100 blocks free, /data is 25.0% used.
        std::map<std::string, jfs_space> a = {{"/", {4096, 100, 50, 50, 0, 1}},
                                              {"/data", {4096, 100, 75, 75, 0, 2}},
                                              {"/home", {4096, 100, 90, 90, 0, 3}}};
        answers = &a;
        vrix_test::start_capture(root, jfs_on);
        set_jfs_statfs(answer_of);
        g.show_rrd = rrd;
        vrix_test::CaptureBuffer out;
        jfs_section.header_rows();
        vrix_test::capture_pass(root, 2.0);
        // /data unmounted (its directory stays, showing the root's figures),
        // /new mounted
        vrix_test::write_file(table, mountinfo({{1, "/"}, {3, "/home"}, {4, "/new"}}));
        // The copy brings the root's sixth number along. /data must now give an empty value and
        // not the root's 50.0, while its column stays in the header.
        a["/data"] = a["/"];
        a["/new"] = {4096, 100, 40, 40, 0, 4};
        vrix_test::capture_pass(root, 2.0);
        // /home's point now shows another filesystem though the table still
        // lists it; /new is mounted again (a new id) with a new device
        a["/home"] = a["/"];
        // /new changes both its mount id and its sixth number, so it counts as a proper remount
        // and gives 70.0 in its old column. /home keeps id 3 while its sixth number goes from 3 to
        // 1, so its value is withheld.
        a["/new"] = {4096, 100, 30, 30, 0, 5};
        vrix_test::write_file(table, mountinfo({{1, "/"}, {3, "/home"}, {5, "/new"}}));
        vrix_test::capture_pass(root, 2.0);
        std::string t = out.text();
        if (rrd) {
            // the lines keep the first header's mounts, and no header is added
            EXPECT_EQ(vrix_test::rows_with(t, "JFSFILE").size(), 1u) << t;
            EXPECT_EQ(vrix_test::rows_with(t, "rrdtool"),
                      (std::vector<std::string>{
                          "rrdtool update jfsfile.rrd " + std::string(tag()) + ":50.0:25.0:10.0",
                          "rrdtool update jfsfile.rrd " + std::string(tag()) + ":50.0:U:10.0",
                          "rrdtool update jfsfile.rrd " + std::string(tag()) + ":50.0:U:U"}));
            continue;
        }
        EXPECT_EQ(vrix_test::rows_with(t, "JFSFILE"),
                  (std::vector<std::string>{
                      "JFSFILE,JFS Filespace %Used testhost,/,/data,/home",
                      "JFSFILE,T0001,50.0,25.0,10.0",
                      // a fresh header just before the row that needs it
                      "JFSFILE,JFS Filespace %Used testhost,/,/data,/home,/new",
                      "JFSFILE,T0002,50.0,,10.0,60.0",
                      "JFSFILE,T0003,50.0,,,70.0",
                  }));
        EXPECT_EQ(jfs_derived().rows.at(1).kind, jfs_kind::not_mounted);
    }
    // The map was local to the loop body and is gone by now, so the pointer must not outlive it.
    answers = nullptr;
}

namespace {

// This lock guards the released flag. The call counter is atomic because it is raised on the
// thread that asks and read by the test.
std::mutex hang_lock;
std::condition_variable hang_cv;
bool released = false;
std::atomic<int> hung_calls{0};

// "/hung" never answers until the test lets it.
bool hanging(const jfs& e, jfs_space& s) {
    // The call is counted before it blocks, so the test can see one that has not returned. Waiting
    // on the flag also covers a release that comes before the wait begins.
    if (e.name == "/hung") {
        hung_calls++;
        std::unique_lock<std::mutex> lk(hang_lock);
        hang_cv.wait(lk, [] { return released; });
    }
    s = {4096, 100, 50, 50};
    return true;
}

}  // namespace

TEST(JfsRows, AMountThatNeverAnswersCostsOnePassItsDeadline) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    std::string root = vrix_test::temp_dir();
    mkdir((root + "/etc").c_str(), 0755);
    // The nfs type matters: a local type would be asked on the pass's own thread, where this call
    // would block the test for good.
    vrix_test::write_file(root + "/etc/mtab",
                          "/dev/a / ext4 rw 0 0\nsrv:/x /hung nfs rw 0 0\n/dev/b /after ext4 rw 0 0\n");
    vrix_test::start_capture(root, jfs_on);
    set_jfs_statfs(hanging);
    set_jfs_deadline_ms(50);
    vrix_test::CaptureBuffer out;
    jfs_section.header_rows();
    vrix_test::capture_pass(root, 2.0);
    vrix_test::capture_pass(root, 2.0);
    // the mount after it is still asked; the stuck one is not asked again
    EXPECT_EQ(vrix_test::rows_with(out.text(), "JFSFILE"),
              (std::vector<std::string>{"JFSFILE,JFS Filespace %Used testhost,/,/hung,/after",
                                        "JFSFILE,T0001,50.0,,50.0", "JFSFILE,T0002,50.0,,50.0"}));
    EXPECT_EQ(hung_calls.load(), 1);

    g.cursed = 1;
    padjfs = newpad(256, 150);
    vrix_test::capture_pass(root, 2.0);
    EXPECT_EQ(vrix_test::cells(padjfs, 3), "/hung                                      nfs      not answering");
    delwin(padjfs);
    padjfs = nullptr;
    g.cursed = 0;

    // Once its call returns it is asked again.
    {
        // The flag is set under the lock so that the waiting thread cannot check it, miss the
        // change and then sleep through the notification.
        std::lock_guard<std::mutex> lk(hang_lock);
        released = true;
    }
    hang_cv.notify_all();
    out.clear();
    // The worker needs a moment to return, so passes are repeated until /hung has figures. A row
    // written too early is cleared, which keeps the loop going, and 500 tries with 10 ms sleeps
    // bound the wait.
    for (int k = 0; k < 500 && vrix_test::rows_with(out.text(), "JFSFILE,T").empty(); k++) {
        vrix_test::capture_pass(root, 2.0);
        if (jfs_derived().rows.at(1).kind != jfs_kind::sized) {
            out.clear();
            usleep(10000);
        }
    }
    // The first 13 characters, such as "JFSFILE,T0004", are cut off because the pass number
    // depends on how many tries were needed. If no row ever came, at(0) throws and the test fails.
    EXPECT_EQ(vrix_test::rows_with(out.text(), "JFSFILE,T").at(0).substr(13), ",50.0,50.0,50.0");
}

TEST(JfsRows, NoMountPointIsHeldOpen) {
    std::string root = vrix_test::temp_dir();
    mkdir((root + "/etc").c_str(), 0755);
    mkdir((root + "/a").c_str(), 0755);
    mkdir((root + "/b").c_str(), 0755);
    vrix_test::write_file(root + "/etc/mtab",
                          "/dev/a /a ext4 rw 0 0\n/dev/b /b ext4 rw 0 0\n/dev/c /c ext4 rw 0 0\n");
    vrix_test::start_capture(root, jfs_on);  // the kernel's own answers
    vrix_test::CaptureBuffer out;
    jfs_section.header_rows();
    vrix_test::capture_pass(root, 2.0);
    vrix_test::capture_pass(root, 2.0);
    std::vector<std::string> rows = vrix_test::rows_with(out.text(), "JFSFILE");
    // One header and two rows: the mounts do not change between the passes, so no second header is
    // written.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "JFSFILE,JFS Filespace %Used testhost,/a,/b");  // /c is not there
    EXPECT_EQ(rows[2].find(",,"), std::string::npos) << rows[2];
    // Each entry here is a link to what a descriptor of this process has open. A descriptor left
    // on a mount point would keep it busy and stop it from being unmounted.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The error code form is used because a descriptor may be closed before its link is read.
        // The target is then empty and matches neither directory.
        std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        EXPECT_TRUE(target != root + "/a" && target != root + "/b") << target;
    }
}
