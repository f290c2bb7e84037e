// The mount table, the filesystem figures, the JFSFILE rows and the
// Filesystems panel.
#include <gtest/gtest.h>

#include <string>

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
    if (e.name == "/") s = {4096, 512, 128, 64};  // 2 MB, 0.25 MB free to users
    else if (e.name == "/dev") s = {1024, 2048, 2048, 2048};  // empty
    else if (e.name == "/tmp") return false;
    else if (e.name == "/usr") s = {4096, 0, 0, 0};
    else if (e.name == "/var") s = {0, 1000, 0, 0};  // full, no block size
    else s = {4096, 100, 50, 50};
    return true;
}

void jfs_on() { g.show_jfs = 1; }

}  // namespace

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
    struct Case {
        jfs_space s;
        bool ok;
        jfs_kind kind;
        float size, free;
        double used;
        bool known;
        float capture;
    } cases[] = {
        {{4096, 512, 128, 64}, true, jfs_kind::sized, 2.0f, 0.25f, 76.0, true, 75.0f},
        {{4096, 512, 512, 512}, true, jfs_kind::sized, 2.0f, 2.0f, 1.0, true, 0.0f},  // empty
        {{4096, 512, 0, 0}, true, jfs_kind::sized, 2.0f, 0.0f, 100.0, true, 100.0f},  // 101 held
        {{0, 256, 128, 0}, true, jfs_kind::sized, 1.0f, 0.5f, 51.0, true, 50.0f},  // 4096 assumed
        {{4096, 0, 0, 0}, true, jfs_kind::zero_blocks, 0, 0, 0, false, 0},
        {{}, false, jfs_kind::failed, 0, 0, 0, false, 0},
    };
    jfs e;
    e.name = "/data";
    e.mounted = 1;
    for (const Case& c : cases) {
        jfs_row r = jfs_figure(e, c.ok, c.s);
        SCOPED_TRACE(c.s.blocks);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_FLOAT_EQ(r.size_mb, c.size);
        EXPECT_FLOAT_EQ(r.free_mb, c.free);
        EXPECT_DOUBLE_EQ(r.used, c.used);
        EXPECT_EQ(r.known, c.known);
        EXPECT_FLOAT_EQ(r.capture_used, c.capture);
    }
    e.device = "/dev/mapper/vg-root-lv-very-long";
    EXPECT_EQ(jfs_figure(e, false, {}).device, "vg-root-lv-very-long");
    e.device = std::string(19, 'd');
    EXPECT_EQ(jfs_figure(e, false, {}).device, e.device);
    e.mounted = 0;
    EXPECT_EQ(jfs_figure(e, true, {4096, 1, 1, 1}).kind, jfs_kind::not_mounted);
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
        out.clear();
        vrix_test::capture_pass(fixture("jfs-mixed"), 2.0);
        // statfs failing and zero blocks: 0.0, unknown to rrdtool
        if (rrd)
            EXPECT_EQ(out.text(),
                      "rrdtool update jfsfile.rrd " + std::string(tag()) + ":75.0:0.0:U:U:100.0\n");
        else
            EXPECT_EQ(vrix_test::rows_with(out.text(), "JFSFILE"),
                      std::vector<std::string>{"JFSFILE,T0001,75.0,0.0,0.0,0.0,100.0"});
        // capture mode holds no mount point open between snapshots
        for (const jfs& e : jfs_entries()) EXPECT_EQ(e.fd, -1) << e.name;
    }
}

TEST(JfsPanel, EveryKindOfRow) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    vrix_test::fresh_state(fixture("jfs-mixed"));
    set_jfs_statfs(fixed_statfs);
    g.cursed = 1;
    initial_fill();
    g.loop = 0;
    EXPECT_EQ(apply_keys("j", 1), 1);  // loads and opens
    EXPECT_GE(jfs_entries().at(0).fd, 0);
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
    EXPECT_EQ(apply_keys("j", 1), 1);  // closes them
    for (const jfs& e : jfs_entries()) EXPECT_EQ(e.fd, -1) << e.name;
    delwin(padjfs);
    padjfs = nullptr;
}
