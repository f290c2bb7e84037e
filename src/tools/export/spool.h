// Sorting more than fits in memory: records are gathered up to a budget,
// sorted, and spilled as runs into one unlinked temporary file ($TMPDIR or
// /tmp), then merged. Small inputs never touch the disk.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vrix::exporter {

// A temporary file that is gone once closed; runs are appended to it.
class spill_file {
public:
    ~spill_file();
    // Offset of the bytes written; -1 with `why` set on a failure.
    off_t append(const char* data, size_t n, std::string& why);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    off_t end_ = 0;
};

// Reads a run back through a buffer of its own.
class run_reader {
public:
    run_reader(int fd, off_t from, off_t to) : fd_(fd), at_(from), to_(to) {}
    // `n` bytes at `out`, false at the end of the run or on a failure (`failed`).
    bool read(void* out, size_t n);
    bool failed = false;

private:
    bool fill(size_t n);
    int fd_;
    off_t at_, to_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0;
};

// Records of a key and a payload, given back in the byte order of their keys
// (memcmp, a shorter key first); keys are expected to be unique.
class record_sort {
public:
    explicit record_sort(size_t budget = 12 << 20) : budget_(budget) {}
    bool add(std::string_view key, std::string_view payload);
    // Ends the adding; then next() gives the records in order.
    bool finish();
    bool next(std::string_view& key, std::string_view& payload);
    std::string why;  // set when a call returned false for a failure

private:
    bool spill();
    void sort_chunk();
    size_t budget_;
    std::string arena_;             // [key length][payload length][key][payload]...
    std::vector<uint32_t> offsets_;  // into arena_, sorted on spill
    spill_file file_;
    std::vector<std::pair<off_t, off_t>> runs_;
    struct head {
        run_reader in;
        std::string key, payload;
    };
    std::vector<head> heads_;
    std::vector<size_t> heap_;  // indexes into heads_
    size_t memory_next_ = 0;    // when nothing was spilled
    bool merging_ = false, started_ = false;
    bool load(head& h);
};

// Samples of OpenMetrics families: metric, label set, time and value, given
// back grouped by metric and label set (each in byte order), each series in
// time order; samples that tie keep the order they were added in.
class sample_sort {
public:
    explicit sample_sort(size_t budget = 16 << 20) : budget_(budget) {}
    bool add(const std::string& metric, const std::string& labels, long long time, double value);
    bool finish();
    // The metric and labels stay valid until the sorter goes.
    bool next(const std::string*& metric, const std::string*& labels, long long& time,
              double& value);
    bool empty() const { return count_ == 0; }
    std::string why;

private:
    struct sample {
        uint32_t metric, labels;
        int64_t time;
        double value;
    };
    struct dictionary {
        std::unordered_map<std::string, uint32_t> ids;
        std::vector<const std::string*> names;
        uint32_t id(const std::string& s);
        std::vector<uint32_t> ranks() const;  // id -> place in byte order
    };
    bool spill();
    void sort_chunk();
    size_t budget_;
    long long count_ = 0;
    dictionary metrics_, labels_;
    std::vector<uint32_t> metric_rank_, label_rank_;
    std::vector<sample> chunk_;
    spill_file file_;
    std::vector<std::pair<off_t, off_t>> runs_;
    std::vector<run_reader> in_;
    std::vector<sample> cur_;
    std::vector<size_t> heap_;
    size_t memory_next_ = 0;
    bool merging_ = false;
    bool before(const sample& a, size_t ra, const sample& b, size_t rb) const;
};

}  // namespace vrix::exporter
