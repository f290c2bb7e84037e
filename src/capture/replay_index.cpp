#include "capture/replay_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vrix {

namespace {

// At most this many rows in one chunk: a load reads a few chunks whole.
constexpr int chunk_rows = 256;

std::string_view field(std::string_view line, int n) {
    size_t start = 0;
    for (int i = 0; i < n; i++) {
        size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
    size_t comma = line.find(',', start);
    return line.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                              : comma - start);
}

bool has_field(std::string_view line, int n) {
    size_t start = 0;
    for (int i = 0; i < n; i++) {
        size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
    return true;
}

// The snapshot of a data row (its tag second, or third behind a key), -1 for
// a header row.
int row_snapshot(std::string_view line) {
    for (int at = 1; at <= 2 && has_field(line, at); at++) {
        int n = snapshot_number(field(line, at));
        if (n >= 0 && (at == 1 || snapshot_key(field(line, 1)))) return n;
    }
    return -1;
}

std::string_view trimmed(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool skipped(std::string_view line) {
    return line.empty() || line.compare(0, 15, "rrdtool update ") == 0 || line[0] == ',';
}

// Calls f(line, offset, next) for every whole line of [from, to) of the
// file; returns the offset after the last whole line, or -1.
template <class F>
int64_t each_line(int fd, uint64_t from, uint64_t to, F&& f) {
    const size_t block = 1 << 20, longest = 16 << 20;
    std::vector<char> buf(block);
    size_t used = 0;
    uint64_t base = from;  // file offset of buf[0]
    uint64_t at = from;    // next byte to read
    bool skipping = false;
    while (at < to) {
        if (buf.size() < used + block) buf.resize(used + block);
        size_t want = static_cast<size_t>(std::min<uint64_t>(block, to - at));
        ssize_t n = pread(fd, buf.data() + used, want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        used += static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
        std::string_view data(buf.data(), used);
        size_t pos = 0;
        for (size_t nl; (nl = data.find('\n', pos)) != std::string_view::npos; pos = nl + 1) {
            if (skipping)
                skipping = false;
            else
                f(data.substr(pos, nl - pos), base + pos, base + nl + 1);
        }
        used -= pos;
        base += pos;
        // A line this long is no row: skipped whole, never held.
        if (used > longest) {
            skipping = true;
            base += used;
            used = 0;
        }
        if (used > 0 && pos > 0) memmove(buf.data(), buf.data() + pos, used);
    }
    return static_cast<int64_t>(base);
}

}  // namespace

int replay_index::open(const std::string& path, std::string& why, uint64_t slice) {
    *this = replay_index{};
    path_ = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + path + ": " + strerror(errno);
        return -1;
    }
    close(fd);
    // Text before the first capture row is no capture's: looked at whole.
    do {
        if (index_more(slice) < 0) {
            why = "cannot read " + path + ": " + strerror(errno);
            return -1;
        }
    } while (!seen_capture_ && !at_end_);
    if (!seen_capture_) {
        why = path + " is not a capture file: no AAA header rows and no ZZZZ snapshot rows";
        return -1;
    }
    return 0;
}

double replay_index::progress() const {
    if (at_end_ || size_ == 0) return 1;
    return static_cast<double>(scanned_) / static_cast<double>(size_);
}

size_t replay_index::ready() const {
    if (at_end_) return snaps_.size();
    // Unsorted, a snapshot's rows end at the next time row.
    if (row_before_time_ || snaps_.empty()) return 0;
    return snaps_.size() - 1;
}

int replay_index::index_more(uint64_t bytes) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) {
        close(fd);
        return -1;
    }
    // A file cut back (by the writer after a failed write) is indexed afresh.
    if (static_cast<uint64_t>(size) < scanned_) {
        std::string path = path_;
        *this = replay_index{};
        path_ = path;
    }
    size_ = static_cast<uint64_t>(size);
    size_t before = snaps_.size();
    int64_t end = static_cast<int64_t>(scanned_);
    uint64_t to = scanned_;
    // A slice that holds no whole line is widened until it does.
    while (end == static_cast<int64_t>(scanned_) && to < size_) {
        to = bytes >= size_ - scanned_ ? size_ : scanned_ + bytes;
        end = each_line(fd, scanned_, to, [this](std::string_view l, uint64_t off, uint64_t next) {
            line(l, off, next);
        });
        if (end < 0) break;
        bytes = bytes > UINT64_MAX / 4 ? UINT64_MAX : bytes * 4;
    }
    close(fd);
    if (end < 0) return -1;
    scanned_ = static_cast<uint64_t>(end);
    at_end_ = to >= size_;
    // The chunk open at the end stays open: rows that follow extend it.
    sorted_ = !row_after_time_ && !chunks_.empty();
    // Text order puts T10000 between T1000 and T1001. In file order the new
    // ones come after the old: only they are looked at.
    size_t from = before > 0 ? before - 1 : 0;
    if (std::adjacent_find(snaps_.begin() + static_cast<long>(from), snaps_.end(),
                           [](const snap& a, const snap& b) { return a.number >= b.number; }) ==
        snaps_.end())
        return static_cast<int>(snaps_.size() - before);
    std::stable_sort(snaps_.begin(), snaps_.end(),
                     [](const snap& a, const snap& b) {
                         return a.number < b.number;
                     });
    snaps_.erase(std::unique(snaps_.begin(), snaps_.end(),
                             [](const snap& a, const snap& b) {
                                 return a.number == b.number;
                             }),
                 snaps_.end());
    return static_cast<int>(snaps_.size() - std::min(before, snaps_.size()));
}

void replay_index::close_chunk() {
    if (open_valid_) chunks_.push_back(open_);
    open_valid_ = false;
    open_rows_ = 0;
}

void replay_index::line(std::string_view text, uint64_t offset, uint64_t next) {
    std::string_view l = trimmed(text);
    if (skipped(l)) return;
    std::string_view tag = field(l, 0);
    if (tag == "AAA") {
        if (!has_field(l, 1)) return;
        seen_capture_ = true;
        std::vector<std::string> f = split_row(l);
        aaa_[f[1]].assign(f.begin() + 2, f.end());
        return;
    }
    if (tag == "BBBP") return;
    if (tag == "ZZZZ") {
        capture_file one;
        read_capture_line(l, one);
        if (one.snapshots.empty()) return;
        seen_capture_ = seen_time_row_ = true;
        snaps_.push_back(compact(one.snapshots.begin()->second));
        close_chunk();
        return;
    }
    int n = row_snapshot(l);
    if (n < 0) {
        std::vector<std::string> f = split_row(l);
        capture_tag::header h;
        if (f.size() > 1) h.title = f[1];
        if (f.size() > 2) h.columns.assign(f.begin() + 2, f.end());
        auto& list = heads_[f[0]];
        head_offsets_[f[0]].push_back({offset, static_cast<int>(list.size())});
        list.push_back(std::move(h));
        return;
    }
    if (seen_time_row_ && n > 0) row_after_time_ = true;
    if (!seen_time_row_) row_before_time_ = true;
    // Before any time row (a sorted file) each tag's rows are a run of their own.
    bool cut = open_valid_ && (open_rows_ >= chunk_rows || (!seen_time_row_ && tag != open_tag_));
    if (cut) close_chunk();
    if (!open_valid_) {
        open_ = chunk{offset, next, n, n};
        open_tag_ = tag;
        open_valid_ = true;
    } else {
        open_.end = next;
        open_.low = std::min(open_.low, n);
        open_.high = std::max(open_.high, n);
    }
    open_rows_++;
}

replay_index::snap replay_index::compact(const capture_snapshot& s) {
    snap c;
    c.number = s.number;
    c.year = static_cast<int16_t>(s.year);
    c.month = static_cast<int8_t>(s.month);
    c.day = static_cast<int8_t>(s.day);
    c.hour = static_cast<int8_t>(s.hour);
    c.minute = static_cast<int8_t>(s.minute);
    c.second = static_cast<int8_t>(s.second);
    return c;
}

capture_snapshot replay_index::snapshot(size_t at) const {
    capture_snapshot s;
    if (at >= snaps_.size()) return s;
    const snap& c = snaps_[at];
    s.number = c.number;
    char tag[16];
    snprintf(tag, sizeof tag, "T%04d", c.number);
    s.tag = tag;
    s.year = c.year;
    s.month = c.month;
    s.day = c.day;
    s.hour = c.hour;
    s.minute = c.minute;
    s.second = c.second;
    return s;
}

std::string replay_index::aaa(const std::string& name) const {
    auto it = aaa_.find(name);
    return it == aaa_.end() || it->second.empty() ? std::string() : it->second.front();
}

const std::vector<capture_tag::header>* replay_index::headers(const std::string& tag) const {
    auto it = heads_.find(tag);
    return it == heads_.end() ? nullptr : &it->second;
}

int replay_index::header_for(const std::string& tag, uint64_t offset, size_t values) const {
    auto it = heads_.find(tag);
    if (it == heads_.end() || it->second.empty()) return -1;
    const auto& list = it->second;
    // Sorted, or a row before any header of its tag: the widest header,
    // whose columns begin with every earlier one's.
    auto widest = [&] {
        size_t best = 0;
        for (size_t i = 1; i < list.size(); i++)
            if (list[i].columns.size() >= list[best].columns.size()) best = i;
        return static_cast<int>(best);
    };
    // Sorted, a file whose later header moved columns (an older writer's)
    // is read by the header of the row's own width, where one has it.
    if (sorted_) {
        for (size_t i = list.size(); i-- > 0;)
            if (list[i].columns.size() == values) return static_cast<int>(i);
        return widest();
    }
    const auto& at = head_offsets_.at(tag);
    auto later = std::upper_bound(at.begin(), at.end(), offset,
                                  [](uint64_t o, const header_at& h) { return o < h.offset; });
    if (later == at.begin()) return widest();
    return std::prev(later)->index;
}

int replay_index::load(size_t at, capture_file& into) const {
    into = capture_file{};
    if (at >= snaps_.size()) return 0;
    const int number = snaps_[at].number;
    into.snapshots[number] = snapshot(at);
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Which header of the file each of `into`'s headers is, per tag.
    std::map<std::string, std::vector<int>> taken;
    auto take = [&](std::string_view l, uint64_t offset, uint64_t) {
        l = trimmed(l);
        if (skipped(l) || row_snapshot(l) != number) return;
        std::string tag(field(l, 0));
        if (tag == "AAA" || tag == "BBBP" || tag == "ZZZZ") return;
        size_t fields = static_cast<size_t>(std::count(l.begin(), l.end(), ',')) + 1;
        size_t before = snapshot_number(field(l, 1)) >= 0 ? 2 : 3;  // or a key first
        int h = header_for(tag, offset, fields > before ? fields - before : 0);
        capture_tag& t = into.tags[tag];
        std::vector<int>& ids = taken[tag];
        if (h >= 0 && (ids.empty() || ids.back() != h)) {
            t.headers.push_back(heads_.at(tag)[static_cast<size_t>(h)]);
            ids.push_back(h);
        }
        read_capture_line(l, into);
    };
    auto read_range = [&](uint64_t b, uint64_t e) { return each_line(fd, b, e, take) >= 0; };
    bool ok = true;
    uint64_t b = 0, e = 0;
    bool have = false;
    auto consider = [&](const chunk& c) {
        if (c.low > number || c.high < number) return;
        if (have && c.begin == e) {
            e = c.end;
            return;
        }
        if (have) ok = ok && read_range(b, e);
        b = c.begin;
        e = c.end;
        have = true;
    };
    for (const chunk& c : chunks_) consider(c);
    if (open_valid_) consider(open_);
    if (have) ok = ok && read_range(b, e);
    close(fd);
    into.lines = 0;
    return ok ? 0 : -1;
}

size_t replay_index::footprint() const {
    size_t n = sizeof *this + chunks_.capacity() * sizeof(chunk) +
               snaps_.capacity() * sizeof(snap);
    for (const auto& [tag, list] : heads_)
        for (const auto& h : list) {
            n += h.title.size() + sizeof h;
            for (const auto& c : h.columns) n += c.size() + sizeof c;
        }
    return n;
}

}  // namespace vrix
