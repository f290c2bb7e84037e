// The capture-file reader over small capture texts.
#include <gtest/gtest.h>

#include "capture/reader.h"

using namespace vrix;

namespace {
const char* const sample =
    "AAA,progname,vrix\n"
    "AAA,host,blue\n"
    "AAA,interval,300\n"
    "CPU_ALL,CPU Total blue,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
    "NET,Network I/O blue,lo-read-KB/s,lo-write-KB/s,\n"
    "BBBP,000,/etc/release\n"
    "BBBP,001,/etc/release,\"NAME=\"x\", y\"\n"
    "ZZZZ,T0001,14:05:33,21-DEC-2026\n"
    "CPU_ALL,T0001,10.0,2.0,0.5,87.5,,4\n"
    "NET,T0001,1.5,2.5,\n"
    "WHATNOT,T0001,7\n"
    "TOP,1234,T0001,5.5\n"
    "NET,Network I/O blue,lo-read-KB/s,lo-write-KB/s,eth0-read-KB/s,eth0-write-KB/s,\n"
    "ZZZZ,T10000,14:10:33,21-DEC-2026\n"
    "NET,T10000,1.0,2.0,3.0,4.0,\n"
    "CPU_ALL,T10000,1";  // cut short
}  // namespace

TEST(CaptureReader, TagsSnapshotsAndColumns) {
    capture_file cf;
    std::string why;
    ASSERT_EQ(read_capture(sample, cf, why), 0) << why;
    EXPECT_EQ(cf.aaa["host"], std::vector<std::string>{"blue"});
    ASSERT_EQ(cf.snapshots.size(), 2u);
    const capture_snapshot& last = cf.snapshots.rbegin()->second;
    EXPECT_EQ(last.number, 10000);  // after T9999, not between T1000 and T1001
    EXPECT_EQ(last.tag, "T10000");
    EXPECT_EQ(last.minute, 10);
    EXPECT_EQ(last.month, 12);
    EXPECT_EQ(last.year, 2026);

    const capture_tag& cpu = cf.tags["CPU_ALL"];
    ASSERT_EQ(cpu.rows.size(), 1u);  // the cut row is left out
    EXPECT_TRUE(cf.truncated);
    EXPECT_EQ(cpu.rows[0].values[3], "87.5");
    EXPECT_EQ((*cpu.columns_of(cpu.rows[0]))[5], "CPUs");

    // The interfaces that appeared later follow their header.
    const capture_tag& net = cf.tags["NET"];
    ASSERT_EQ(net.rows.size(), 2u);
    EXPECT_EQ(net.columns_of(net.rows[0])->size(), 3u);
    EXPECT_EQ(net.columns_of(net.rows[1])->at(2), "eth0-read-KB/s");
    EXPECT_EQ(net.rows[1].snapshot, 10000);

    // A key before the snapshot tag; unknown tags are kept, not trusted.
    EXPECT_EQ(cf.tags["TOP"].rows.at(0).key, "1234");
    EXPECT_TRUE(cf.tags["WHATNOT"].headers.empty());

    ASSERT_EQ(cf.bbbp.size(), 2u);
    EXPECT_EQ(cf.bbbp[1][2], "NAME=\"x\", y");
}

TEST(CaptureReader, RefusesWhatIsNotACapture) {
    capture_file cf;
    std::string why;
    for (const char* text : {"", "a,b,c\n1,2,3\n", "rrdtool update cpu.rrd 1766325933:1.0\n"}) {
        EXPECT_EQ(read_capture(text, cf, why), -1) << text;
        EXPECT_NE(why.find("not a capture file"), std::string::npos);
    }
    EXPECT_EQ(read_capture_file("/nonexistent/x.vrix", cf, why), -1);
    EXPECT_NE(why.find("cannot open"), std::string::npos);
}

TEST(CaptureReader, SnapshotTagsAndMissingTimes) {
    struct Case {
        const char* field;
        int want;
    } cases[] = {{"T0001", 1}, {"T9999", 9999}, {"T10000", 10000}, {"T001", -1},
                 {"t0001", -1}, {"T00a1", -1},  {"ZZZZ", -1}};
    for (const auto& c : cases) EXPECT_EQ(snapshot_number(c.field), c.want) << c.field;

    // Rows of a snapshot whose ZZZZ row is missing are still read.
    capture_file cf;
    std::string why;
    ASSERT_EQ(read_capture("AAA,host,h\nMEM,T0003,1.0\nZZZZ,T0002,bad\n", cf, why), 0);
    EXPECT_TRUE(cf.snapshots.empty());
    EXPECT_EQ(cf.tags["MEM"].rows.at(0).snapshot, 3);
}
