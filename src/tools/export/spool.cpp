/*
 * Sorts more data than fits in the memory budget, once for keyed records and once for numeric
 * samples. add() collects a chunk, and a full chunk is sorted and appended as a run to one
 * temporary file. finish() sorts in memory if nothing was spilled, otherwise it opens a reader per
 * run and builds a heap of their first entries; next() then yields the smallest. The calls must
 * come in that order: all add(), one finish(), then next() until false. next() returns false both
 * at the end and on a read error, and only the error sets why.
 */
#include "tools/export/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vrix::exporter {

namespace {

// memcpy is used because records are packed and a length may lie at an unaligned address. The byte
// order is the machine's own, as only this process reads the file.
uint32_t get32(const char* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

void put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// Plain byte order, with a prefix first: "ab" comes before "abc".
int compare_keys(std::string_view a, std::string_view b) {
    int c = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

spill_file::~spill_file() {
    if (fd_ >= 0) close(fd_);
}

// Returns the offset where the data begins, or -1. The file is created on the first call, so a
// sort that stays in memory makes none.
off_t spill_file::append(const char* data, size_t n, std::string& why) {
    if (fd_ < 0) {
        const char* dir = getenv("TMPDIR");
        std::string path = std::string(dir && *dir ? dir : "/tmp") + "/vrix-export-XXXXXX";
        // mkostemp replaces the X's in place, so path holds the real name afterwards.
        fd_ = mkostemp(path.data(), O_CLOEXEC);
        if (fd_ < 0) {
            why = "cannot make a temporary file in " + path.substr(0, path.rfind('/')) + ": " +
                  strerror(errno);
            return -1;
        }
        // With the name gone, the space is given back when the descriptor closes, even after a
        // crash.
        unlink(path.c_str());
    }
    off_t start = end_;
    while (n > 0) {
        // A write may be partial, hence the loop. Explicit offsets here and in pread leave the
        // descriptor's own position out of it, so many readers can share one descriptor.
        ssize_t w = pwrite(fd_, data, n, end_);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            why = std::string("cannot write a temporary file: ") + strerror(errno);
            return -1;
        }
        data += w;
        n -= static_cast<size_t>(w);
        end_ += w;
    }
    return start;
}

// Makes n contiguous bytes available at pos_. On false, failed tells a read error from a run that
// has simply ended.
bool run_reader::fill(size_t n) {
    if (len_ - pos_ >= n) return true;
    // The unread rest moves to the front, so an entry that straddles two reads ends up in one
    // piece.
    if (pos_ > 0) {
        memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
        len_ -= pos_;
        pos_ = 0;
    }
    // At least 32 KiB per reader, more when a single key or payload needs it; a merge therefore
    // holds that much for each run.
    if (buf_.size() < std::max<size_t>(n, 32 << 10)) buf_.resize(std::max<size_t>(n, 32 << 10));
    while (len_ < n) {
        if (at_ >= to_) return false;
        // Never reads past to_, where the next run begins.
        size_t want = std::min(buf_.size() - len_, static_cast<size_t>(to_ - at_));
        ssize_t r = pread(fd_, buf_.data() + len_, want, at_);
        if (r < 0 && errno == EINTR) continue;
        // End of file before to_ means the run is shorter than recorded, which is an error and not
        // a normal end.
        if (r <= 0) {
            failed = true;
            return false;
        }
        len_ += static_cast<size_t>(r);
        at_ += r;
    }
    return true;
}

bool run_reader::read(void* out, size_t n) {
    if (!fill(n)) return false;
    memcpy(out, buf_.data() + pos_, n);
    pos_ += n;
    return true;
}

// --- records ---

bool record_sort::add(std::string_view key, std::string_view payload) {
    // The test for an empty arena lets a record larger than the budget in on its own; there would
    // be nothing to spill first.
    if (!arena_.empty() && arena_.size() + key.size() + payload.size() > budget_ && !spill())
        return false;
    // A record is two 4-byte lengths, the key, then the payload: "ab" with "xyz" takes 13 bytes,
    // so the next offset is 13 higher. Offsets have 32 bits, so the arena must stay below 4 GiB.
    offsets_.push_back(static_cast<uint32_t>(arena_.size()));
    put32(arena_, static_cast<uint32_t>(key.size()));
    put32(arena_, static_cast<uint32_t>(payload.size()));
    arena_.append(key);
    arena_.append(payload);
    return true;
}

void record_sort::sort_chunk() {
    const char* a = arena_.data();
    auto key = [a](uint32_t off) { return std::string_view(a + off + 8, get32(a + off)); };
    // Only the offsets move, not the records. Being stable, the sort keeps equal keys in the order
    // they were added.
    std::stable_sort(offsets_.begin(), offsets_.end(),
                     [&](uint32_t x, uint32_t y) { return compare_keys(key(x), key(y)) < 0; });
}

bool record_sort::spill() {
    sort_chunk();
    // The sorted copy exists beside the arena, so a spill briefly needs about twice its memory.
    std::string out;
    out.reserve(arena_.size());
    for (uint32_t off : offsets_) {
        size_t n = 8 + get32(arena_.data() + off) + get32(arena_.data() + off + 4);
        out.append(arena_.data() + off, n);
    }
    off_t at = file_.append(out.data(), out.size(), why);
    if (at < 0) return false;
    runs_.emplace_back(at, at + static_cast<off_t>(out.size()));
    arena_.clear();
    offsets_.clear();
    return true;
}

bool record_sort::load(head& h) {
    char len[8];
    if (!h.in.read(len, 8)) return false;
    h.key.resize(get32(len));
    h.payload.resize(get32(len + 4));
    if (!h.in.read(h.key.data(), h.key.size()) || !h.in.read(h.payload.data(), h.payload.size())) {
        // Once the lengths are read, the key and payload must follow; a run ending here is
        // damaged, not finished.
        h.in.failed = true;
        return false;
    }
    return true;
}

bool record_sort::finish() {
    started_ = true;
    if (runs_.empty()) {
        sort_chunk();
        return true;
    }
    // The last chunk becomes a run too, so the merge has only files to deal with.
    if (!offsets_.empty() && !spill()) return false;
    // Swapping with an empty string frees the memory, which clear() would keep, before the readers
    // take their buffers.
    std::string().swap(arena_);
    std::vector<uint32_t>().swap(offsets_);
    merging_ = true;
    heads_.reserve(runs_.size());
    for (const auto& [from, to] : runs_) heads_.push_back(head{run_reader(file_.fd(), from, to), {}, {}});
    for (size_t i = 0; i < heads_.size(); i++) {
        if (load(heads_[i])) heap_.push_back(i);
        else if (heads_[i].in.failed) {
            why = std::string("cannot read a temporary file: ") + strerror(errno);
            return false;
        }
    }
    // The standard heap keeps the largest in front, so the comparison is reversed to bring up the
    // smallest key. On equal keys the lower run wins, which preserves the order of adding.
    auto later = [this](size_t x, size_t y) {
        int c = compare_keys(heads_[x].key, heads_[y].key);
        return c != 0 ? c > 0 : x > y;
    };
    std::make_heap(heap_.begin(), heap_.end(), later);
    return true;
}

// The views point into the arena or into the current head. While merging, they hold only until the
// next call, which may load a new record over them.
bool record_sort::next(std::string_view& key, std::string_view& payload) {
    if (!merging_) {
        if (memory_next_ >= offsets_.size()) return false;
        uint32_t off = offsets_[memory_next_++];
        uint32_t k = get32(arena_.data() + off);
        key = std::string_view(arena_.data() + off + 8, k);
        payload = std::string_view(arena_.data() + off + 8 + k, get32(arena_.data() + off + 4));
        return true;
    }
    auto later = [this](size_t x, size_t y) {
        int c = compare_keys(heads_[x].key, heads_[y].key);
        return c != 0 ? c > 0 : x > y;
    };
    // The record given last time is replaced by its run's next one.
    if (started_ && memory_next_ > 0) {
        // The run must leave the heap before load() changes its key, because the comparison reads
        // keys through heads_ and the heap would lose its order.
        size_t top = heap_.front();
        std::pop_heap(heap_.begin(), heap_.end(), later);
        heap_.pop_back();
        if (load(heads_[top])) {
            heap_.push_back(top);
            std::push_heap(heap_.begin(), heap_.end(), later);
        } else if (heads_[top].in.failed) {
            why = std::string("cannot read a temporary file: ") + strerror(errno);
            return false;
        }
    }
    // While merging this is a flag, not an index: 0 until the first record has been handed out.
    memory_next_ = 1;
    if (heap_.empty()) return false;
    const head& h = heads_[heap_.front()];
    key = h.key;
    payload = h.payload;
    return true;
}

// --- samples ---

uint32_t sample_sort::dictionary::id(const std::string& s) {
    // Ids count up from 0 in order of first sight. names points at the keys stored in ids, so each
    // string is held once and those keys must not move.
    auto [it, fresh] = ids.try_emplace(s, static_cast<uint32_t>(names.size()));
    if (fresh) names.push_back(&it->first);
    return it->second;
}

// Gives each id its place in alphabetical order. For names "b", "c", "a", order is 2, 0, 1 and the
// ranks are 1, 2, 0.
std::vector<uint32_t> sample_sort::dictionary::ranks() const {
    std::vector<uint32_t> order(names.size());
    for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) { return *names[a] < *names[b]; });
    std::vector<uint32_t> rank(names.size());
    for (uint32_t r = 0; r < order.size(); r++) rank[order[r]] = r;
    return rank;
}

bool sample_sort::add(const std::string& metric, const std::string& labels, long long time,
                      double value) {
    // The budget covers the samples alone; the two dictionaries stay in memory throughout.
    if (chunk_.size() * sizeof(sample) >= budget_ && !spill()) return false;
    chunk_.push_back({metrics_.id(metric), labels_.id(labels), static_cast<int64_t>(time), value});
    count_++;
    return true;
}

void sample_sort::sort_chunk() {
    // Ranks over the names known so far keep the order of the final ones.
    metric_rank_ = metrics_.ranks();
    label_rank_ = labels_.ranks();
    std::stable_sort(chunk_.begin(), chunk_.end(), [this](const sample& a, const sample& b) {
        if (a.metric != b.metric) return metric_rank_[a.metric] < metric_rank_[b.metric];
        if (a.labels != b.labels) return label_rank_[a.labels] < label_rank_[b.labels];
        return a.time < b.time;
    });
}

bool sample_sort::spill() {
    sort_chunk();
    // Samples go out with their ids, not their ranks, since an id keeps its meaning when later
    // names shift the ranks.
    off_t at = file_.append(reinterpret_cast<const char*>(chunk_.data()), chunk_.size() * sizeof(sample), why);
    if (at < 0) return false;
    runs_.emplace_back(at, at + static_cast<off_t>(chunk_.size() * sizeof(sample)));
    chunk_.clear();
    return true;
}

bool sample_sort::before(const sample& a, size_t ra, const sample& b, size_t rb) const {
    if (a.metric != b.metric) return metric_rank_[a.metric] < metric_rank_[b.metric];
    if (a.labels != b.labels) return label_rank_[a.labels] < label_rank_[b.labels];
    if (a.time != b.time) return a.time < b.time;
    return ra < rb;  // earlier runs hold earlier samples
}

bool sample_sort::finish() {
    if (runs_.empty()) {
        sort_chunk();
        return true;
    }
    if (!chunk_.empty() && !spill()) return false;
    std::vector<sample>().swap(chunk_);
    // Names added since a run was written may change its ranks but not their relative order: "b"
    // and "d" rank 0 and 1, and after "c" arrives 0 and 2. Each run thus remains sorted under the
    // final ranks.
    metric_rank_ = metrics_.ranks();
    label_rank_ = labels_.ranks();
    merging_ = true;
    cur_.resize(runs_.size());
    for (size_t i = 0; i < runs_.size(); i++) {
        // in_, cur_ and runs_ share one index, and the heap holds those indices.
        in_.emplace_back(file_.fd(), runs_[i].first, runs_[i].second);
        if (in_[i].read(&cur_[i], sizeof(sample))) heap_.push_back(i);
        else if (in_[i].failed) {
            why = std::string("cannot read a temporary file: ") + strerror(errno);
            return false;
        }
    }
    // The arguments are swapped so that the earliest sample comes to the front.
    auto later = [this](size_t x, size_t y) { return before(cur_[y], y, cur_[x], x); };
    std::make_heap(heap_.begin(), heap_.end(), later);
    return true;
}

bool sample_sort::next(const std::string*& metric, const std::string*& labels, long long& time,
                       double& value) {
    const sample* s = nullptr;
    if (!merging_) {
        if (memory_next_ >= chunk_.size()) return false;
        s = &chunk_[memory_next_++];
    } else {
        auto later = [this](size_t x, size_t y) { return before(cur_[y], y, cur_[x], x); };
        if (memory_next_ > 0 && !heap_.empty()) {
            size_t top = heap_.front();
            // Taken off the heap before cur_ is overwritten, since the comparison reads cur_.
            std::pop_heap(heap_.begin(), heap_.end(), later);
            heap_.pop_back();
            if (in_[top].read(&cur_[top], sizeof(sample))) {
                heap_.push_back(top);
                std::push_heap(heap_.begin(), heap_.end(), later);
            } else if (in_[top].failed) {
                why = std::string("cannot read a temporary file: ") + strerror(errno);
                return false;
            }
        }
        memory_next_ = 1;
        if (heap_.empty()) return false;
        s = &cur_[heap_.front()];
    }
    // These point into the dictionaries, not into the merge buffers, so they stay valid across
    // later calls to next().
    metric = metrics_.names[s->metric];
    labels = labels_.names[s->labels];
    time = s->time;
    value = s->value;
    return true;
}

}  // namespace vrix::exporter
