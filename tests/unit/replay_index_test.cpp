/*
 * Runs the index over captures written to temporary files and checks how many snapshots it counts,
 * which rows each one loads, and how it copes with a file that is sorted, cut short, growing or
 * taken in by pieces. A test opens the index, which returns 0 when it succeeds, then loads a
 * snapshot by its index from 0 into a capture_file. Two loads are compared through rows_by_name,
 * which turns rows into sorted strings, so neither the order of rows in the file nor the place of
 * a header can matter. Most of the texts are cut or reordered from one fixture with four
 * snapshots.
 */
#include "capture/replay_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Reads in binary, so positions found in the text are byte offsets in the file. A file that can't
// be opened gives an empty string, and the first check on it then fails.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string full_capture() { return slurp(std::string(VRIX_FIXTURES) + "/captures/full.vrix"); }

// Owns the file at path for as long as the object lives. Don't copy it: both copies would name the
// same file, and the first to go would remove it for the other.
struct temp_file {
    std::string path;
    explicit temp_file(const std::string& text) {
        char name[] = "/tmp/vrix-replay-XXXXXX";
        // mkstemp replaces the X's in place, so name has to be a writable array and path is taken
        // only after the call.
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) close(fd);
        write(text);
    }
    void write(const std::string& text, bool append = false) const {
        // Without append the stream empties the file first; with it the text goes on at the end,
        // as when a capture is still being written.
        std::ofstream out(path, append ? std::ios::app | std::ios::binary : std::ios::binary);
        out << text;
    }
    ~temp_file() { unlink(path.c_str()); }
};

// The file's lines in byte order, as `sort` with LC_ALL=C gives them.
std::string sorted_text(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    // getline drops the newline and the loop below puts one back after each line, so a last line
    // without one would gain it.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Each row of a snapshot as "TAG key col=value ..." by column name.
std::vector<std::string> rows_by_name(const vrix::capture_file& cf) {
    std::vector<std::string> out;
    for (const auto& [tag, t] : cf.tags)
        for (const auto& r : t.rows) {
            std::string s = tag + " " + r.key;
            const auto* cols = t.columns_of(r);
            // A row can hold more values than its header names, or have no header at all; such
            // values are shown under "?" rather than read past the end of the columns.
            for (size_t i = 0; i < r.values.size(); i++)
                s += " " + (cols && i < cols->size() ? (*cols)[i] : "?") + "=" + r.values[i];
            out.push_back(s);
        }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ReplayIndex, SortedAndUnsortedGiveTheSameSnapshotsAndRows) {
    temp_file plain(full_capture()), sorted(sorted_text(full_capture()));
    vrix::replay_index a, b;
    std::string why;
    ASSERT_EQ(a.open(plain.path, why), 0) << why;
    ASSERT_EQ(b.open(sorted.path, why), 0) << why;
    EXPECT_FALSE(a.sorted());
    EXPECT_TRUE(b.sorted());
    ASSERT_EQ(a.count(), 4u);
    ASSERT_EQ(b.count(), 4u);
    EXPECT_EQ(a.aaa("host"), "blue");
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(a.snapshot(i).tag, b.snapshot(i).tag);
        vrix::capture_file x, y;
        ASSERT_EQ(a.load(i, x), 0);
        ASSERT_EQ(b.load(i, y), 0);
        auto rx = rows_by_name(x);
        // Guards the comparison below, since two empty lists would be equal too.
        EXPECT_GT(rx.size(), 20u);
        EXPECT_EQ(rx, rows_by_name(y)) << "snapshot " << i + 1;
        // Rows carry the snapshot number counted from 1, while load counts from 0.
        for (const auto& [tag, t] : x.tags)
            for (const auto& r : t.rows) EXPECT_EQ(r.snapshot, static_cast<int>(i) + 1) << tag;
    }
}

// A device that came later: its header is written again, wider, before the
// first row that holds it. Rows read under the header in force; sorted, under
// the header of their own width.
const char* const churn =
    "AAA,host,h\n"
    "NET,Network I/O h,eth0-read-KB/s,eth0-write-KB/s,\n"
    "ZZZZ,T0001,10:00:00,21-DEC-2026\n"
    "NET,T0001,1.0,2.0,\n"
    "NET,Network I/O h,eth0-read-KB/s,eth0-write-KB/s,eth1-read-KB/s,eth1-write-KB/s,\n"
    "ZZZZ,T0002,10:01:00,21-DEC-2026\n"
    "NET,T0002,3.0,4.0,5.0,6.0,\n"
    "ZZZZ,T0003,10:02:00,21-DEC-2026\n"
    "NET,T0003,7.0,8.0,,,\n";

TEST(ReplayIndex, ARowReadsUnderTheHeaderInForce) {
    for (bool sort : {false, true}) {
        // Sorted, both NET headers come before all NET rows, the narrow one first, so the last
        // header above a row is no guide. Width decides: "1.0,2.0," has three fields, the empty
        // one after the last comma included, and fits the narrow header; "7.0,8.0,,," has five and
        // fits the wide one.
        temp_file f(sort ? sorted_text(churn) : std::string(churn));
        vrix::replay_index idx;
        std::string why;
        ASSERT_EQ(idx.open(f.path, why), 0) << why;
        ASSERT_EQ(idx.count(), 3u);
        // The lone "=" is the column after the last comma, with no name and no value. The two
        // blanks after NET surround an empty key.
        std::vector<std::vector<std::string>> want = {
            {"NET  eth0-read-KB/s=1.0 eth0-write-KB/s=2.0 ="},
            {"NET  eth0-read-KB/s=3.0 eth0-write-KB/s=4.0 eth1-read-KB/s=5.0 "
             "eth1-write-KB/s=6.0 ="},
            {"NET  eth0-read-KB/s=7.0 eth0-write-KB/s=8.0 eth1-read-KB/s= eth1-write-KB/s= ="}};
        for (size_t i = 0; i < 3; i++) {
            vrix::capture_file cf;
            ASSERT_EQ(idx.load(i, cf), 0);
            EXPECT_EQ(rows_by_name(cf), want[i]) << (sort ? "sorted " : "") << i;
        }
    }
}

TEST(ReplayIndex, ACutLastSnapshotKeepsItsWholeRows) {
    std::string text = full_capture();
    size_t cut = text.find("DISKREAD,T0004");
    ASSERT_NE(cut, std::string::npos);
    // The file now ends in "DISKREAD,T" with no newline. That row must be dropped, while the
    // DISKBUSY row before it stays and the fourth time row still counts.
    temp_file f(text.substr(0, cut + 10));  // in the middle of that row
    vrix::replay_index idx;
    std::string why;
    ASSERT_EQ(idx.open(f.path, why), 0) << why;
    ASSERT_EQ(idx.count(), 4u);
    vrix::capture_file cf;
    ASSERT_EQ(idx.load(3, cf), 0);
    EXPECT_EQ(cf.tags.count("DISKREAD"), 0u);
    ASSERT_EQ(cf.tags.count("DISKBUSY"), 1u);
    EXPECT_EQ(cf.tags["DISKBUSY"].rows.size(), 1u);
}

TEST(ReplayIndex, AGrowingFileIsFollowed) {
    std::string text = full_capture();
    size_t half = text.find("ZZZZ,T0003");
    // Five characters on, the file ends in "MEM,T", inside the third snapshot's row.
    size_t mid_row = text.find("MEM,T0003") + 5;
    temp_file f(text.substr(0, mid_row));
    vrix::replay_index idx;
    std::string why;
    ASSERT_EQ(idx.open(f.path, why), 0) << why;
    EXPECT_EQ(idx.count(), 3u);
    vrix::capture_file cf;
    ASSERT_EQ(idx.load(2, cf), 0);
    EXPECT_EQ(cf.tags.count("MEM"), 0u);  // its row not whole yet
    // Adds the rest of the broken row and what follows, so refresh must read that row from its
    // beginning, not from where the file ended before.
    f.write(text.substr(mid_row), true);
    EXPECT_EQ(idx.refresh(), 1);
    ASSERT_EQ(idx.count(), 4u);
    ASSERT_EQ(idx.load(2, cf), 0);
    EXPECT_EQ(cf.tags.count("MEM"), 1u);
    (void)half;
}

TEST(ReplayIndex, HoldsOffsetsNotRows) {
    std::string text = "AAA,host,h\nCPU_ALL,CPU Total h,User%,Sys%,Wait%,Idle%,Busy,CPUs\n";
    char buf[200];
    for (int n = 1; n <= 20000; n++) {
        // %04d is only a least width, so tags grow to five digits from T10000 on. Snapshot 12345
        // gets the time 03:25:45.
        snprintf(buf, sizeof buf, "ZZZZ,T%04d,%02d:%02d:%02d,21-DEC-2026\n", n, n / 3600 % 24,
                 n / 60 % 60, n % 60);
        text += buf;
        for (int c = 1; c <= 16; c++) {
            snprintf(buf, sizeof buf, "CPU%03d,T%04d,10.0,5.0,1.0,84.0\n", c, n);
            text += buf;
        }
    }
    temp_file f(text);
    vrix::replay_index idx;
    std::string why;
    ASSERT_EQ(idx.open(f.path, why), 0) << why;
    ASSERT_EQ(idx.count(), 20000u);
    // A snapshot takes about 528 bytes of text, a time row of 32 and 16 rows of 31, so the limit
    // leaves some 130 bytes for each. An index that kept the rows could not stay below it.
    EXPECT_LT(idx.footprint(), text.size() / 4);
    vrix::capture_file cf;
    ASSERT_EQ(idx.load(12344, cf), 0);
    // Only the CPU001 to CPU016 rows count: CPU_ALL has a header but no row in the snapshot. The
    // 16 tags have no header line and are loaded all the same.
    EXPECT_EQ(cf.tags.size(), 16u);
    EXPECT_EQ(cf.tags["CPU016"].rows.at(0).snapshot, 12345);
}

}  // namespace

namespace {

// Indexed a few bytes at a time, as the replay takes a long file in: a
// snapshot is ready once the next time row is indexed, and reads back the
// same rows as from the index of the whole file. A sorted file lists its time
// rows last: nothing is ready before the end.
TEST(ReplayIndex, InSlicesASnapshotIsReadyOnceItsRowsAreIndexed) {
    temp_file plain(full_capture()), sorted(sorted_text(full_capture()));
    vrix::replay_index whole, part, sorted_part;
    std::string why;
    ASSERT_EQ(whole.open(plain.path, why), 0) << why;
    // The last argument limits how many bytes open takes in; the rest is left to index_more.
    ASSERT_EQ(part.open(plain.path, why, 100), 0) << why;
    ASSERT_EQ(sorted_part.open(sorted.path, why, 100), 0) << why;
    EXPECT_FALSE(part.complete());
    std::vector<size_t> ready_seen;
    // The limit on rounds makes an index that stops advancing fail at the check after the loop
    // instead of hanging.
    for (int i = 0; !part.complete() && i < 10000; i++) {
        size_t r = part.ready();
        if (ready_seen.empty() || ready_seen.back() != r) ready_seen.push_back(r);
        EXPECT_LE(r, part.count());
        EXPECT_LT(part.progress(), 1.0);
        // Every snapshot ready reads as in the whole index.
        if (r > 0) {
            vrix::capture_file a, b;
            ASSERT_EQ(part.load(r - 1, a), 0);
            ASSERT_EQ(whole.load(r - 1, b), 0);
            EXPECT_EQ(rows_by_name(a), rows_by_name(b)) << "snapshot " << r;
        }
        ASSERT_GE(part.index_more(100), 0);
    }
    ASSERT_TRUE(part.complete());
    EXPECT_EQ(part.ready(), 4u);
    // 4 is not among them: no time row follows the last snapshot, so it becomes ready only at the
    // end of the file, when the loop has already stopped.
    EXPECT_EQ(ready_seen, (std::vector<size_t> {0, 1, 2, 3}));
    for (int i = 0; !sorted_part.complete() && i < 10000; i++) {
        EXPECT_EQ(sorted_part.ready(), 0u);
        ASSERT_GE(sorted_part.index_more(100), 0);
    }
    ASSERT_EQ(sorted_part.ready(), 4u);
    vrix::capture_file a, b;
    ASSERT_EQ(sorted_part.load(3, a), 0);
    ASSERT_EQ(whole.load(3, b), 0);
    EXPECT_EQ(rows_by_name(a), rows_by_name(b));
}

}  // namespace
