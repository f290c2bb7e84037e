// The resources panel's texts taken back from a capture's header block.
#include <gtest/gtest.h>

#include <string>

#include "capture/reader.h"
#include "sections/resources_replay.h"

using namespace vrix;

namespace {

// EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns nothing. A
// text that fails to parse is reported with the reader's reason, and the test goes on with what
// was read.
capture_file parse(const std::string& text) {
    capture_file f;
    std::string why;
    EXPECT_EQ(read_capture(text, f, why), 0) << why;
    return f;
}

TEST(ResourcesReplay, TextsAsTheLivePanelTakesThem) {
    const std::string long_line(80, 'x');
    capture_file h = parse(
        "AAA,host,blue\n"
        "AAA,OS,Linux,6.1.0,#1 SMP Mon,ppc64le\n"
        "BBBP,000,/etc/release\n"
        "BBBP,001,/etc/release,\"" + long_line + "\"\n"
        "BBBP,002,/etc/release,\"ID=debian\"\n"
        "BBBP,003,lsb_release\n"
        "BBBP,004,lsb_release,\"LSB Version:\tcore-9\"\n"
        "BBBP,005,lsb_release,\"Distributor ID:\tDebian\"\n"
        "BBBP,006,lsb_release,\"Description:\tDebian 12\"\n"
        "BBBP,007,lsb_release,\"Release:\t12\"\n"
        "BBBP,008,lsb_release,\"Codename:\tbookworm\"\n"
        "BBBP,009,/proc/version\n"
        "BBBP,010,/proc/version,\"Linux version 6.1.0 (root) (tools 4.1) #1 SMP Mon\"\n"
        "BBBP,011,/proc/cpuinfo\n"
        "BBBP,012,/proc/cpuinfo,\"processor\t: 0\"\n"
        "BBBP,013,/proc/cpuinfo,\"cpu\t\t: POWER9\"\n"
        "BBBP,014,/proc/cpuinfo,\"\"\n"
        "ZZZZ,T0001,10:00:00,21-DEC-2026\n");
    // The logical CPU count comes from the snapshot, not the header block: the CPUs column of its
    // CPU_ALL row holds 16. Busy is left empty.
    capture_file snap = parse(
        "CPU_ALL,CPU Total blue,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
        "ZZZZ,T0001,10:00:00,21-DEC-2026\n"
        "CPU_ALL,T0001,1.0,1.0,0.0,98.0,,16\n");
    resources_texts t;
    ASSERT_TRUE(resources_from_capture(h, snap, t));
    // The /proc/version line is split at its parentheses: the first pair stays in the Linux line,
    // the second becomes the build.
    EXPECT_EQ(t.linux_line, "Linux version 6.1.0 (root)");
    EXPECT_EQ(t.build, "(tools 4.1)");
    EXPECT_EQ(t.release, "6.1.0");
    EXPECT_EQ(t.version, "#1 SMP Mon");
    EXPECT_EQ(t.machine, "ppc64le");
    EXPECT_EQ(t.nodename, "blue");
    // Each tab becomes one blank, so the two tabs after "cpu" give two.
    EXPECT_EQ(t.cpuinfo[0], "cpu  : POWER9");
    EXPECT_EQ(t.cpuinfo[1], "");
    EXPECT_EQ(t.cpuinfo[3], "cpu  : POWER9");  // the last line with text
    // A release line of 80 characters goes on in the next piece, as read live.
    EXPECT_EQ(t.easy[0], long_line.substr(0, 68));
    // The first piece ends with character 67 and the next begins at 69, so 11 of the 80 are left
    // for it and the ID line moves on to the third.
    EXPECT_EQ(t.easy[1], long_line.substr(69));
    EXPECT_EQ(t.easy[2], "ID=debian");
    // The -idrc lines of "lsb_release -a".
    EXPECT_EQ(t.lsb[0], "Distributor ID:\tDebian");
    // The "LSB Version" line is not among these, which makes Codename the fourth.
    EXPECT_EQ(t.lsb[3], "Codename:\tbookworm");
    EXPECT_EQ(t.cpus, "phys/virt CPUs:n/a  logical CPU (SMT): 16");
}

TEST(ResourcesReplay, WithoutTheBlocksNothingIsMadeUp) {
    capture_file h = parse("AAA,host,blue\nZZZZ,T0001,10:00:00,21-DEC-2026\n");
    resources_texts t;
    // The host line alone is enough for success; each text without a source then says so instead
    // of staying empty.
    ASSERT_TRUE(resources_from_capture(h, capture_file{}, t));
    EXPECT_EQ(t.linux_line, "not in this capture");
    EXPECT_EQ(t.release, "not in this capture");
    EXPECT_EQ(t.cpuinfo[3], "not in this capture");
    EXPECT_EQ(t.easy[0], "not in this capture");
    EXPECT_EQ(t.lsb[0], "not in this capture");
    EXPECT_EQ(t.cpus, "phys/virt CPUs:n/a  logical CPU (SMT):n/a");
    EXPECT_FALSE(resources_from_capture(capture_file{}, capture_file{}, t));
}

}  // namespace
