// An index of a capture file for replay: where each snapshot's rows lie, so
// one snapshot is read back at a time and the rows themselves stay on disk.
// Sorted or not, cut short or still growing.
#pragma once
#ifdef VRIX_LAYER_MODEL
#error "the model layer does not read capture files"
#endif
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture/reader.h"

namespace vrix {

class replay_index {
public:
    // 0, or -1 with `why` (cannot be read, not a capture file). With `slice`
    // only that many bytes are indexed (more while no capture row is seen);
    // index_more() takes in the rest.
    int open(const std::string& path, std::string& why, uint64_t slice = UINT64_MAX);
    // Takes in what was added to the file since; the number of new snapshots.
    int refresh() { return index_more(UINT64_MAX); }
    // Takes in at most about `bytes` more of the file; the number of new
    // snapshots, or -1 when the file cannot be read.
    int index_more(uint64_t bytes);
    // The file is indexed to its end as it was at the last look (a cut last
    // line left out).
    bool complete() const { return at_end_; }
    // Of the file as it was at the last look, the part indexed (0..1).
    double progress() const;
    // The snapshots whose rows are all indexed: the first ready() of them.
    // A file that lists rows before any time row (sorted) is ready only whole.
    size_t ready() const;

    // The snapshots with a time row, in the order of their numbers.
    size_t count() const { return snaps_.size(); }
    capture_snapshot snapshot(size_t at) const;
    bool sorted() const { return sorted_; }
    // An "AAA" value ("host"), empty when the file has none.
    std::string aaa(const std::string& name) const;
    // The header rows of a tag, in file order; null when it has none.
    const std::vector<capture_tag::header>* headers(const std::string& tag) const;

    // The rows of snapshot `at` (an index into snapshots()), each under the
    // header in force for it. 0, or -1 when the file cannot be read.
    int load(size_t at, capture_file& into) const;

    // What the index itself holds, in bytes (for the memory bound).
    size_t footprint() const;

private:
    // A run of data rows that follow each other in the file, of one tag, all
    // in one snapshot's block of an unsorted file: a snapshot's rows lie in
    // the chunks whose range of snapshot numbers holds it.
    struct chunk {
        uint64_t begin = 0, end = 0;
        int low = 0, high = 0;
    };
    struct header_at {
        uint64_t offset = 0;
        int index = 0;  // into heads_[tag]
    };

    void line(std::string_view text, uint64_t offset, uint64_t next);
    void close_chunk();
    int header_for(const std::string& tag, uint64_t offset, size_t values) const;

    std::string path_;
    uint64_t scanned_ = 0;  // offset of the first byte not taken in (a whole line)
    uint64_t size_ = 0;     // the file's size at the last look
    bool at_end_ = false;
    bool row_before_time_ = false;
    bool seen_capture_ = false;
    bool seen_time_row_ = false;
    bool row_after_time_ = false;
    bool sorted_ = false;
    // A time row, small: a long capture has many.
    struct snap {
        int number = 0;
        int16_t year = 0;
        int8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    };
    static snap compact(const capture_snapshot& s);
    std::vector<snap> snaps_;
    std::map<std::string, std::vector<std::string>> aaa_;
    std::map<std::string, std::vector<capture_tag::header>> heads_;
    std::map<std::string, std::vector<header_at>> head_offsets_;
    std::vector<chunk> chunks_;
    chunk open_{};
    std::string open_tag_;
    int open_rows_ = 0;
    bool open_valid_ = false;
};

}  // namespace vrix
