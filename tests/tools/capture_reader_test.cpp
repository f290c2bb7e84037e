// The capture-file reader over small capture texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "capture/reader.h"
#include "capture/utf8.h"

using namespace vrix;

namespace {
// The odd rows carry the test: NET gets a second, wider header halfway through, TOP has a key
// before its snapshot tag, WHATNOT has no header, and the last line ends without a newline. The
// expectations below count rows and columns by index, so a row added or moved here shifts them.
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
    // A field has the same index in a row and in its header: the empty Busy field still takes
    // index 4, so Idle% stays at 3 and CPUs at 5.
    EXPECT_EQ((*cpu.columns_of(cpu.rows[0]))[5], "CPUs");

    // The interfaces that appeared later follow their header.
    const capture_tag& net = cf.tags["NET"];
    ASSERT_EQ(net.rows.size(), 2u);
    // The trailing comma of the first header counts as an empty third column. Columns are looked
    // up by row, so the T0001 row keeps these three, while index 2 of the T10000 row is already
    // eth0-read-KB/s.
    EXPECT_EQ(net.columns_of(net.rows[0])->size(), 3u);
    EXPECT_EQ(net.columns_of(net.rows[1])->at(2), "eth0-read-KB/s");
    EXPECT_EQ(net.rows[1].snapshot, 10000);

    // A key before the snapshot tag; unknown tags are kept, not trusted.
    EXPECT_EQ(cf.tags["TOP"].rows.at(0).key, "1234");
    EXPECT_TRUE(cf.tags["WHATNOT"].headers.empty());

    ASSERT_EQ(cf.bbbp.size(), 2u);
    // Only the outer pair of quotes is removed. The quotes and the comma inside belong to the
    // field and do not split it.
    EXPECT_EQ(cf.bbbp[1][2], "NAME=\"x\", y");
}

TEST(CaptureReader, RefusesWhatIsNotACapture) {
    capture_file cf;
    std::string why;
    for (const char* text : {"", "a,b,c\n1,2,3\n", "rrdtool update cpu.rrd 1766325933:1.0\n"}) {
        EXPECT_EQ(read_capture(text, cf, why), -1) << text;
        EXPECT_NE(why.find("not a capture file"), std::string::npos);
    }
    // A file that cannot be opened gives the same -1 as wrong content, so only the text in why
    // tells the two apart.
    EXPECT_EQ(read_capture_file("/nonexistent/x.vrix", cf, why), -1);
    EXPECT_NE(why.find("cannot open"), std::string::npos);
}

TEST(CaptureReader, SnapshotTagsAndMissingTimes) {
    // A tag is a capital T and at least four digits: T0001 gives 1 and T10000 gives 10000, while
    // T001 is too short and T00a1 has a letter, so both give -1.
    struct Case {
        const char* field;
        int want;
    } cases[] = {{"T0001", 1}, {"T9999", 9999}, {"T10000", 10000}, {"T001", -1},
                 {"t0001", -1}, {"T00a1", -1},  {"ZZZZ", -1}};
    for (const auto& c : cases) EXPECT_EQ(snapshot_number(c.field), c.want) << c.field;

    // Rows of a snapshot whose ZZZZ row is missing are still read.
    capture_file cf;
    std::string why;
    // The AAA row is enough to make this a capture. The unreadable time of T0002 costs that
    // snapshot only, not the whole read, so the result is still 0.
    ASSERT_EQ(read_capture("AAA,host,h\nMEM,T0003,1.0\nZZZZ,T0002,bad\n", cf, why), 0);
    EXPECT_TRUE(cf.snapshots.empty());
    // The number comes from the row's own tag, T0003, and not from a ZZZZ row before it, so a row
    // can name a snapshot that cf.snapshots does not hold.
    EXPECT_EQ(cf.tags["MEM"].rows.at(0).snapshot, 3);
}

namespace {
// Counts what the row-by-row reading hands over.
struct tally : capture_visitor {
    int rows = 0, headers = 0, snapshots = 0;
    std::string last_row;
    // The last row is kept as a string of its own, tag and last field, because it is compared
    // after the scan has ended and the views need not outlive this call.
    void row(std::string_view tag, int, std::string_view, const std::vector<std::string_view>& v) override {
        rows++;
        last_row = std::string(tag) + ":" + (v.empty() ? "" : std::string(v.back()));
    }
    void header(std::string_view, const std::vector<std::string_view>&) override { headers++; }
    void snapshot(const capture_snapshot&) override { snapshots++; }
};

// Writes the text to a new file and returns its path; the caller has to unlink it. The checks are
// EXPECT because gtest's ASSERT macros return without a value and so do not compile here.
std::string temp_file(const std::string& text) {
    // An array and not a pointer to a literal: mkstemp writes the final name over the XXXXXX.
    char name[] = "/tmp/vrix-reader-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return name;
}
}  // namespace

// The file is read in blocks of 1 MB: rows that straddle a block's end, a cut
// last row and a line too long to be a row must read as from memory.
TEST(CaptureReader, FileInBlocksReadsAsText) {
    std::string text = "AAA,host,blue\n";
    // Runs until the text passes 3 MB, some 42,500 snapshots. A pair of rows grows from 65 bytes
    // at T0001 to 75 at five digits, which fits in b, and the uneven lengths keep line ends from
    // falling on a block's end each time.
    for (int i = 1; text.size() < 3u << 20; i++) {
        char b[96];
        snprintf(b, sizeof b, "ZZZZ,T%04d,10:00:00,21-DEC-2026\nCPU_ALL,T%04d,%d.5,1.0,0.0,0.0,,%d\n", i, i, i, i);
        text += b;
    }
    // The 20 MB line goes in after the first line end at or past byte 1000, so good rows stand on
    // both sides of it and the reader has to find its place again.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"whole", text},
        {"cut last row", text + "CPU_ALL,T0001,1"},
        {"line of 20 MB", text.substr(0, text.find('\n', 1000) + 1) + std::string(20 << 20, 'x') + "\n" +
                              text.substr(text.find('\n', 1000) + 1)},
    };
    for (const auto& c : cases) {
        tally mem, file;
        capture_scan ms, fs;
        std::string why;
        // The scan from memory is the reference. Line count and truncation are compared as well as
        // rows, so a line lost or counted twice at a block's end shows even when the last row
        // agrees.
        ASSERT_EQ(scan_capture(c.text, mem, ms, why), 0) << c.what;
        std::string path = temp_file(c.text);
        ASSERT_EQ(scan_capture_file(path, file, fs, why), 0) << c.what << why;
        unlink(path.c_str());
        EXPECT_EQ(file.rows, mem.rows) << c.what;
        EXPECT_EQ(file.snapshots, mem.snapshots) << c.what;
        EXPECT_EQ(file.last_row, mem.last_row) << c.what;
        EXPECT_EQ(fs.truncated, ms.truncated) << c.what;
        EXPECT_EQ(fs.lines, ms.lines) << c.what;
    }
}

TEST(CaptureReader, YearTooLongIsNoTime) {
    capture_file cf;
    std::string why;
    // The year does not fit in a 32-bit int. It must make the time row unreadable, not wrap to
    // some other year, and the read itself still succeeds.
    ASSERT_EQ(read_capture("AAA,host,h\nZZZZ,T0001,10:00:00,21-DEC-99999999999\n", cf, why), 0);
    EXPECT_TRUE(cf.snapshots.empty());
}

// One decoder for every text the tools pass on: what it refuses becomes
// U+FFFD, one for each maximal ill-formed run.
TEST(Utf8, RefusesSurrogatesOverlongFormsAndPastTheLastCodePoint) {
    // U+FFFD in UTF-8, the three bytes that stand for one refused run.
    const std::string r = "\xef\xbf\xbd";
    // The number of marks follows from where a sequence goes wrong. After ED only 80 to 9F may
    // come, so ED A0 80 fails at once and gives three marks, while E2 82 is a good beginning cut
    // short and gives one. Literals such as "\x80" "b" are split because a hex escape would take
    // the b as another digit.
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"ASCII", "eth0 /var/log", "eth0 /var/log"},
        {"two bytes", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"U+0080, the first of two bytes", "\xc2\x80", "\xc2\x80"},
        {"three bytes", "\xe2\x82\xac", "\xe2\x82\xac"},
        {"U+D7FF before the surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
        {"U+E000 after them", "\xee\x80\x80", "\xee\x80\x80"},
        {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"U+FFFF, a noncharacter but well formed", "\xef\xbf\xbf", "\xef\xbf\xbf"},
        {"U+10FFFF, the last", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"surrogate U+D800", "a\xed\xa0\x80" "b", "a" + r + r + r + "b"},
        {"surrogate U+DFFF", "\xed\xbf\xbf", r + r + r},
        {"overlong '/' in three", "\xe0\x80\xaf", r + r + r},
        {"overlong '/' in two", "\xc0\xaf", r + r},
        {"overlong NUL", "\xc0\x80", r + r},
        {"lone continuations", "\x80\xbf", r + r},
        {"overlong in two, C1", "\xc1\xbf", r + r},
        {"overlong in four", "\xf0\x80\x80\xaf", r + r + r + r},
        {"past U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
        {"F5 never leads", "\xf5\x80\x80\x80", r + r + r + r},
        {"five-byte form", "\xf8\x88\x80\x80\x80", r + r + r + r + r},
        {"stray continuation", "a\x80" "b", "a" + r + "b"},
        {"cut at the end", "ok\xe2\x82", "ok" + r},
        {"cut by ASCII", "\xe2\x82" "A", r + "A"},
        {"cut four by a lead", "\xf0\x9f\x98\xc3\xa9", r + "\xc3\xa9"},
        {"FF", "\xff", r},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_utf8(c.in), c.out) << c.what;
}

// What the capture writes for "not available", column by column.
TEST(CaptureReader, NotAvailableMarkers) {
    // The same number can be a marker in one column and a reading in another, so tag, column and
    // value are judged together: -1 is a marker for syscall but not for pswitch. For highfree it
    // is -0.0, which compares equal to 0 and differs only in its sign bit.
    struct Case {
        const char* tag;
        const char* column;
        double v;
        bool marker;
    } cases[] = {
        {"PROC", "syscall", -1, true},   {"PROC", "Runnable", -1, true},
        {"PROC", "pswitch", -1, false},  // a rate of a difference
        {"PROC", "fork", 5, false},      {"VM", "nr_dirty", -1, true},
        {"VM", "pgpgin", -1, false},     // a difference per interval
        {"MEM", "bigfree", -1, true},    {"MEM", "highfree", -0.0, true},
        {"MEM", "swapcached", 0, false}, {"HUGEPAGES", "HugeFree", -1, true},
        {"LPAR", "capped", -999, true},  {"LPAR", "MinEntCap", -10, true},
        {"LPAR", "capped", 0, false},    {"CPU_ALL", "User%", -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(not_available(c.tag, c.column, c.v), c.marker) << c.tag << " " << c.column << " " << c.v;
}
