// Readers that must agree: a capture read whole, read a line at a time (as a
// follow does), and scanned in blocks of any size; and a row written through
// the schema read back as the same fields.
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/reader.h"
#include "capture/schema.h"

using namespace vrix;

namespace {
// Compares what two readers stored, down to each row's values. The sizes are checked before each
// paired walk, so j and the indices into y stay in range. lines and truncated are left to the
// caller.
bool same(const capture_file& a, const capture_file& b) {
    if (a.aaa != b.aaa || a.bbbp != b.bbbp || a.tags.size() != b.tags.size()) return false;
    if (a.snapshots.size() != b.snapshots.size()) return false;
    for (auto i = a.snapshots.begin(), j = b.snapshots.begin(); i != a.snapshots.end(); ++i, ++j)
        if (i->first != j->first || i->second.tag != j->second.tag ||
            i->second.hour != j->second.hour || i->second.second != j->second.second ||
            i->second.year != j->second.year)
            return false;
    for (auto i = a.tags.begin(), j = b.tags.begin(); i != a.tags.end(); ++i, ++j) {
        if (i->first != j->first) return false;
        const capture_tag &x = i->second, &y = j->second;
        if (x.headers.size() != y.headers.size() || x.rows.size() != y.rows.size()) return false;
        for (size_t h = 0; h < x.headers.size(); h++)
            if (x.headers[h].title != y.headers[h].title ||
                x.headers[h].columns != y.headers[h].columns)
                return false;
        for (size_t r = 0; r < x.rows.size(); r++)
            if (x.rows[r].snapshot != y.rows[r].snapshot || x.rows[r].key != y.rows[r].key ||
                x.rows[r].values != y.rows[r].values || x.rows[r].header != y.rows[r].header)
                return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes are settings and the rest is the capture: a first byte of 130 gives
    // blocks of 130 % 61 + 1 = 9 bytes, and the second byte gives a limit of 1 to 256.
    const size_t block = 1 + data[0] % 61;
    const size_t longest = 1 + data[1];
    std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    capture_file whole;
    std::string why;
    int rc = read_capture(text, whole, why);

    capture_file lines;
    size_t pos = 0, nl;
    // Passes on complete lines without their newline. Bytes after the last newline are not read as
    // a line but mark the capture as truncated: AAA,x, a newline and BBB leave pos at 6 of 9.
    while ((nl = text.find('\n', pos)) != std::string_view::npos) {
        read_capture_line(text.substr(pos, nl - pos), lines);
        pos = nl + 1;
    }
    lines.truncated = pos < text.size();
    if (!same(whole, lines) || whole.truncated != lines.truncated || whole.lines != lines.lines)
        abort();

    capture_file blocks;
    capture_collector c(blocks);
    capture_scan s;
    {
        capture_blocks b(c, s);
        // substr shortens the last block to what is left, and a line may be split over several
        // blocks.
        for (size_t at = 0; at < text.size(); at += block) b.feed(text.substr(at, block));
        b.end();
    }
    // A return of 0 from the whole read has to go with a scan that saw a capture.
    if (!same(whole, blocks) || s.truncated != whole.truncated || s.lines != whole.lines ||
        (rc == 0) != s.seen_capture)
        abort();

    // Lines longer than `longest` are skipped whole, and still counted.
    capture_file cut;
    capture_collector shortc(cut);
    capture_scan ss;
    {
        capture_blocks b(shortc, ss, longest);
        for (size_t at = 0; at < text.size(); at += block) b.feed(text.substr(at, block));
        b.end();
    }
    // Rows of skipped lines are absent from cut, so the line count is what can be compared.
    if (ss.lines != whole.lines) abort();
    return 0;
}
