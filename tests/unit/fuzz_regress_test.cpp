// Faults the fuzz targets found, each from its failing input; the raw inputs
// are kept under tests/fixtures/fz-inputs/<target>/ and replayed by the
// targets' smoke tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "capture/capture.h"
#include "capture/reader.h"
#include "capture/replay_index.h"
#include "capture/schema.h"
#include "app/loop.h"
#include "helpers.h"
#include "model/state.h"

namespace {

TEST(FuzzRegress, SnapshotTagsUpToTheWidestPassNumber) {
    struct {
        const char* field;
        int number;
    } cases[] = {
        {"T0001", 1},           {"T999999999", 999999999}, {"T1000000000", 1000000000},
        {"T1252632489", 1252632489},  // the failing input's pass
        {"T2147483647", 2147483647},  {"T2147483648", -1},  {"T99999999999", -1},
        {"T12a45", -1},         {"T123", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(vrix::snapshot_number(c.field), c.number) << c.field;
}

// What the writer gives for `loop` and the header named `column`, read back.
vrix::capture_file write_and_read(int loop, const char* column) {
    vrix::reset_state();
    vrix_test::CaptureBuffer buf;
    vrix::g.loop = loop;
    vrix::tag_def def;
    def.tag = "DGBUSY";
    def.title = "Disk Group Busy";
    def.columns = {{column, vrix::form::f1}, {"other", vrix::form::f1}};
    vrix::out().header(def, "host");
    vrix::value v[] = {1.5, 2.5};
    vrix::out().row(def, v);
    vrix::capture_file cf;
    std::string why;
    vrix::read_capture(buf.text(), cf, why);
    return cf;
}

TEST(FuzzRegress, ARowOfATenDigitPassIsReadAsARow) {
    vrix::capture_file cf = write_and_read(1252632489, "g1");
    const vrix::capture_tag& t = cf.tags["DGBUSY"];
    ASSERT_EQ(t.headers.size(), 1u);
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0].snapshot, 1252632489);
    EXPECT_EQ(t.rows[0].values, (std::vector<std::string>{"1.5", "2.5"}));
}

// A disk group the user named "T0000" heads its column like a snapshot tag:
// the header is still a header, for the reader and for the replay's index.
TEST(FuzzRegress, AHeaderNamedLikeASnapshotTagStaysAHeader) {
    vrix::capture_file cf = write_and_read(1, "T0000");
    const vrix::capture_tag& t = cf.tags["DGBUSY"];
    ASSERT_EQ(t.headers.size(), 1u);
    EXPECT_EQ(t.headers[0].columns, (std::vector<std::string>{"T0000", "other"}));
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_TRUE(t.rows[0].key.empty());

    char name[] = "/tmp/vrix-fz-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream f(name, std::ios::binary);
        f << "AAA,host,blue\nZZZZ,T0001,00:00:01,01-JAN-2026\n"
             "DGBUSY,Disk Group Busy host,T0000,other\nDGBUSY,T0001,1.5,2.5\n";
    }
    vrix::replay_index idx;
    std::string why;
    ASSERT_EQ(idx.open(name, why), 0) << why;
    ASSERT_EQ(idx.count(), 1u);
    vrix::capture_file snap;
    ASSERT_EQ(idx.load(0, snap), 0);
    ASSERT_EQ(snap.tags["DGBUSY"].rows.size(), 1u);
    const auto* cols = snap.tags["DGBUSY"].columns_of(snap.tags["DGBUSY"].rows[0]);
    ASSERT_NE(cols, nullptr);
    EXPECT_EQ(*cols, (std::vector<std::string>{"T0000", "other"}));
    unlink(name);
}

}  // namespace
