/*
 * Turns capture text into calls on a capture_visitor, one line at a time. Whole texts go through
 * scan_capture, while files are read in blocks through capture_blocks, which joins lines split
 * between blocks; both hand complete lines to line_scanner, which picks the visitor call from the
 * first field. The read_ functions plug in capture_collector, which copies the fields into a
 * capture_file. Visitors get views into the scanned buffer, so whatever must outlast the call has
 * to be copied.
 */
#include "capture/reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstring>

#include "capture/capture.h"
#include "capture/tags.h"

namespace vrix {

namespace {

// Reads exactly n digits starting at from; a short string or any other character gives -1. There
// is no overflow check, which is fine for the callers here: they ask for six digits at most.
int small_number(std::string_view s, size_t from, size_t n) {
    if (from + n > s.size()) return -1;
    int v = 0;
    for (size_t i = from; i < from + n; i++) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// "ZZZZ,T0001,14:05:33,21-DEC-2026"
bool time_row(const std::vector<std::string_view>& f, capture_snapshot& s) {
    // The caller drops the row when this is false, so s may be left half filled.
    if (f.size() < 4) return false;
    s.number = snapshot_number(f[1]);
    if (s.number < 0) return false;
    s.tag = f[1];
    std::string_view t = f[2];
    std::string_view d = f[3];
    // Parts are taken by position: in "21-DEC-2026" the day is at 0, the month at 3 and the year
    // from 7 on. Lengths of 10 to 13 therefore allow years of three to six digits.
    if (t.size() != 8 || d.size() < 10 || d.size() > 13) return false;
    s.hour = small_number(t, 0, 2);
    s.minute = small_number(t, 3, 2);
    s.second = small_number(t, 6, 2);
    s.day = small_number(d, 0, 2);
    s.year = small_number(d, 7, d.size() - 7);
    // Stays 0 when no name matches, which fails the test below.
    s.month = 0;
    for (int m = 0; m < 12; m++)
        if (d.compare(3, 3, month[m]) == 0) s.month = m + 1;
    return s.hour >= 0 && s.minute >= 0 && s.second >= 0 && s.day > 0 && s.month > 0 &&
           s.year > 0;
}

// Always yields at least one field, so f[0] exists even for an empty line. Empty fields are kept:
// "a,,b" gives three, and a trailing comma adds an empty last one. The views point into line.
void split_into(std::string_view line, std::vector<std::string_view>& f) {
    f.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            f.push_back(line.substr(start));
            return;
        }
        f.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

// f and rest are members so their storage is reused from line to line; the next line overwrites
// the lists a visitor was given.
struct line_scanner {
    capture_visitor& v;
    capture_scan& s;
    std::vector<std::string_view> f, rest;

    void line(std::string_view line) {
        // Counted before any filtering, so blank and ignored lines are in the total too.
        s.lines++;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.compare(0, 15, "rrdtool update ") == 0) return;
        split_into(line, f);
        if (f[0].empty()) return;
        if (f[0] == "AAA") {
            if (f.size() < 2) return;
            rest.assign(f.begin() + 2, f.end());
            // Set by an AAA row or a valid ZZZZ row and by nothing else; without either, the scan
            // ends as not a capture.
            s.seen_capture = true;
            v.aaa(f[1], rest);
        } else if (f[0] == "BBBP") {
            bbbp(line);
        } else if (f[0] == "ZZZZ") {
            capture_snapshot snap;
            // A malformed time row is dropped whole and does not mark the text as a capture.
            if (!time_row(f, snap)) return;
            s.seen_capture = true;
            v.snapshot(snap);
        } else {
            data_or_header();
        }
    }

    // The stored text is quoted and may itself hold commas.
    void bbbp(std::string_view line) {
        // Cuts at the first three commas and no further, so BBBP,003,/proc/stat,"cpu 1,2" gives
        // 003, /proc/stat and cpu 1,2. A title row without text gives two parts.
        rest.clear();
        size_t c1 = line.find(',');
        size_t c2 = line.find(',', c1 + 1);
        size_t c3 = c2 == std::string_view::npos ? c2 : line.find(',', c2 + 1);
        rest.push_back(line.substr(c1 + 1, c2 == std::string_view::npos ? c2 : c2 - c1 - 1));
        if (c2 != std::string_view::npos) {
            rest.push_back(
                line.substr(c2 + 1, c3 == std::string_view::npos ? c3 : c3 - c2 - 1));
            if (c3 != std::string_view::npos) {
                std::string_view text = line.substr(c3 + 1);
                // The length test keeps a lone quote from counting as both the opening and the
                // closing one.
                if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                    text = text.substr(1, text.size() - 2);
                rest.push_back(text);
            }
        }
        v.bbbp(rest);
    }

    void data_or_header() {
        // The snapshot tag is the second field, or the third behind a key
        // ("TOP,1234,T0001,..." and "BBBR,001,T0002,...").
        for (size_t at = 1; at <= 2 && at < f.size(); at++) {
            int n = snapshot_number(f[at]);
            // A tag in third place counts only behind an all-digit key. "TOP,1234,T0001,5" becomes
            // a TOP row of snapshot 1 with key 1234 and the value 5; a line with no tag in either
            // place falls through to the header call.
            if (n < 0 || (at == 2 && !snapshot_key(f[1]))) continue;
            rest.assign(f.begin() + static_cast<long>(at) + 1, f.end());
            v.row(f[0], n, at == 2 ? f[1] : std::string_view{}, rest);
            return;
        }
        rest.assign(f.begin() + 1, f.end());
        v.header(f[0], rest);
    }
};


// Judged after the scan, when the visitor has already had its calls, so callers must check the
// result before using what was gathered.
int not_a_capture(const capture_scan& s, std::string& why) {
    if (s.seen_capture) return 0;
    why = "not a capture file: no AAA header rows and no ZZZZ snapshot rows";
    return -1;
}
}  // namespace

namespace {
// Makes owned copies, since the views die with the scan buffer.
std::vector<std::string> strings(const std::vector<std::string_view>& v) {
    return std::vector<std::string>(v.begin(), v.end());
}
}  // namespace

void capture_collector::aaa(std::string_view name, const std::vector<std::string_view>& values) {
    // A repeated name replaces the earlier values.
    cf.aaa[std::string(name)] = strings(values);
}
void capture_collector::bbbp(const std::vector<std::string_view>& parts) {
    cf.bbbp.push_back(strings(parts));
}
void capture_collector::snapshot(const capture_snapshot& s) { cf.snapshots[s.number] = s; }
void capture_collector::header(std::string_view tag, const std::vector<std::string_view>& f) {
    capture_tag::header h;
    if (!f.empty()) h.title = f[0];
    if (f.size() > 1) h.columns.assign(f.begin() + 1, f.end());
    // Headers are appended, never replaced, because rows refer to them by index.
    cf.tags[std::string(tag)].headers.push_back(std::move(h));
}
void capture_collector::row(std::string_view tag, int snapshot, std::string_view key,
                            const std::vector<std::string_view>& values) {
    capture_tag& t = cf.tags[std::string(tag)];
    capture_row r;
    r.snapshot = snapshot;
    r.key = key;
    r.values = strings(values);
    // Ties the row to the newest header seen so far, or -1 when there is none yet. A later header
    // with other columns thus leaves earlier rows as they were.
    r.header = static_cast<int>(t.headers.size()) - 1;
    t.rows.push_back(std::move(r));
}
// The result points into headers, so it must not be kept while more headers are added. Null means
// the tag has no header at all.
const std::vector<std::string>* capture_tag::columns_of(const capture_row& r) const {
    if (r.header >= 0 && r.header < static_cast<int>(headers.size()))
        return &headers[static_cast<size_t>(r.header)].columns;
    // A row seen before any header of its tag: the last header applies.
    return headers.empty() ? nullptr : &headers.back().columns;
}

// An unknown tag or column gives false, so its value is treated as a real one.
bool not_available(std::string_view tag, std::string_view column, double v) {
    const tag_decl* d = find_tag(tag);
    const tag_column* c = d ? find_column(*d, column) : nullptr;
    return c && absent_value(*c, v);
}

std::vector<std::string> split_row(std::string_view line) {
    std::vector<std::string_view> f;
    split_into(line, f);
    return std::vector<std::string>(f.begin(), f.end());
}

bool snapshot_key(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int snapshot_number(std::string_view s) {
    // Up to the widest pass number the writer can give ("T2147483647").
    if (s.size() < 5 || s.size() > 11 || s[0] != 'T') return -1;
    long long v = 0;
    for (size_t i = 1; i < s.size(); i++) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v > INT_MAX ? -1 : static_cast<int>(v);
}

// Resets s first. Each line needs its newline: a last line without one is neither parsed nor
// counted, and just sets truncated.
int scan_capture(std::string_view text, capture_visitor& v, capture_scan& s, std::string& why) {
    s = capture_scan{};
    line_scanner ls{v, s, {}, {}};
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            // A row cut short: its fields cannot be trusted.
            s.truncated = true;
            break;
        }
        ls.line(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return not_a_capture(s, why);
}

// Between feeds, the first used bytes of buf are the start of an unfinished line. skipping means
// that line outgrew longest and the rest of it is to be dropped.
struct capture_blocks::impl {
    capture_scan& s;
    line_scanner ls;
    size_t longest;
    std::vector<char> buf;
    size_t used = 0;
    bool skipping = false;
};

// Keeps references to v and s, so both must outlive this object.
capture_blocks::capture_blocks(capture_visitor& v, capture_scan& s, size_t longest)
    : d_(new impl{s, line_scanner{v, s, {}, {}}, longest, {}}) {
    s = capture_scan{};
}

capture_blocks::~capture_blocks() { delete d_; }

void capture_blocks::feed(std::string_view block) {
    impl& d = *d_;
    if (d.buf.size() < d.used + block.size()) d.buf.resize(d.used + block.size());
    if (!block.empty()) memcpy(d.buf.data() + d.used, block.data(), block.size());
    d.used += block.size();
    std::string_view data(d.buf.data(), d.used);
    size_t pos = 0;
    for (size_t nl; (nl = data.find('\n', pos)) != std::string_view::npos; pos = nl + 1) {
        // This newline ends the overlong line: it is counted but not parsed, and normal reading
        // resumes behind it.
        if (d.skipping) {
            d.skipping = false;
            d.s.lines++;
            continue;
        }
        d.ls.line(data.substr(pos, nl - pos));
    }
    // The unfinished line moves to the front for the next block.
    d.used -= pos;
    // Only an unfinished line is measured; one that is complete within the buffer is parsed
    // whatever its length. Dropping the oversized start keeps the buffer within longest plus one
    // block.
    if (d.used > d.longest) {
        d.skipping = true;
        d.used = 0;
    }
    // The regions may overlap, hence memmove. Views given out above are stale from here on.
    if (d.used > 0 && pos > 0) memmove(d.buf.data(), d.buf.data() + pos, d.used);
}

// Call after the last feed. What is left over is not parsed, as in scan_capture.
void capture_blocks::end() { d_->s.truncated = d_->used > 0 || d_->skipping; }

int scan_capture_file(const std::string& path, capture_visitor& v, capture_scan& s,
                      std::string& why) {
    // Needed here as well as in capture_blocks, because a failed open returns before that object
    // exists.
    s = capture_scan{};
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + path + ": " + strerror(errno);
        return -1;
    }
    capture_blocks blocks(v, s);
    const size_t block = 1 << 20;
    std::vector<char> buf(block);
    for (;;) {
        ssize_t n = read(fd, buf.data(), block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The message is built before close, which may change errno. Rows scanned up to the
            // error have already reached the visitor.
            why = "cannot read " + path + ": " + strerror(errno);
            close(fd);
            return -1;
        }
        if (n == 0) break;
        blocks.feed(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
    close(fd);
    blocks.end();
    return not_a_capture(s, why);
}

// Discards what cf held. Even on failure cf keeps whatever was collected, along with the line
// count.
int read_capture(std::string_view text, capture_file& cf, std::string& why) {
    cf = capture_file{};
    capture_collector c(cf);
    capture_scan s;
    int rc = scan_capture(text, c, s, why);
    cf.truncated = s.truncated;
    cf.lines = s.lines;
    return rc;
}

// Adds one line, passed without its newline, to what cf already holds. The scan is fresh on each
// call, so lines grows by one and the check for a real capture is not made.
void read_capture_line(std::string_view line, capture_file& cf) {
    capture_collector c(cf);
    capture_scan s;
    line_scanner ls{c, s, {}, {}};
    ls.line(line);
    cf.lines += s.lines;
}

// When the file cannot be opened, cf comes back empty and why holds the reason.
int read_capture_file(const std::string& path, capture_file& cf, std::string& why) {
    cf = capture_file{};
    capture_collector c(cf);
    capture_scan s;
    int rc = scan_capture_file(path, c, s, why);
    cf.truncated = s.truncated;
    cf.lines = s.lines;
    return rc;
}

}  // namespace vrix
