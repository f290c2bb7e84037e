// What the report keeps of a capture file: numbers, not text. Each tag's rows
// are held per header in force (columns of floats), so a day of a large
// machine takes less memory than the file itself.
#pragma once
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/reader.h"

namespace vrix::report {

inline constexpr float missing = NAN;

struct block {  // the rows read under one header of a tag
    // The column names, one after the other: a header row costs about its text.
    std::string names;
    std::vector<uint32_t> ends;            // where each name ends in `names`
    std::vector<int> snapshots;            // per row
    std::vector<int> ordinals;             // per row, once all are read
    std::vector<std::vector<float>> cols;  // per column, per row (made by the first row)
    size_t width() const { return ends.size(); }
    std::string_view column(size_t i) const {
        size_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(names).substr(from, ends[i] - from);
    }
    void add_column(std::string_view name) {
        names += name;
        ends.push_back(static_cast<uint32_t>(names.size()));
    }
};

struct tag_rows {
    std::vector<block> blocks;  // blocks[0]: rows seen before any header
};

// A process is a pid with its program name and, when the file has UARG rows,
// the UARG row it belongs to: a pid used again is another process.
struct process {
    int pid = 0;
    std::string comm;
    std::string args;                        // its full command line, if known
    std::vector<std::pair<int, float>> cpu;  // snapshot, %CPU
    double sum = 0;                          // of %CPU over its rows
    float peak = 0;
};

struct command_line {
    int snapshot = 0;  // of its UARG row
    std::string text;
};

struct capture_data {
    std::map<std::string, std::vector<std::string>> aaa;
    std::vector<std::vector<std::string>> bbbp;
    std::map<int, capture_snapshot> times;   // from ZZZZ rows
    std::vector<int> snapshots;              // every number seen, sorted
    std::map<std::string, tag_rows> tags;
    std::vector<process> top;                // in first-seen order
    // pid -> its UARG rows in snapshot order; a TOP row belongs to the latest
    // at or before its snapshot.
    std::unordered_map<int, std::vector<command_line>> uarg;
    bool truncated = false;

    // Where each column name sits in the blocks of a tag (and its splits),
    // made on the first look: a chart of every disk looks each one up.
    struct place {
        const block* b;
        size_t col;
    };
    mutable std::map<std::pair<std::string, bool>,
                     std::unordered_map<std::string_view, std::vector<place>>>
        places;

    // The ordinal of a snapshot number in `snapshots`, -1 if unknown.
    int ordinal(int snapshot) const;
    std::string aaa_value(const std::string& name, size_t i = 0) const;
};

// A column over all snapshots: one value per ordinal, `missing` where none.
struct series {
    std::string name;
    std::vector<float> v;
};

// Reads the file; 0, or -1 with `why`.
int load_capture(const std::string& path, capture_data& into, std::string& why);
int load_capture_text(std::string_view text, capture_data& into, std::string& why);

// The values of column `column` of `tag` (and of its split rows, "DISKBUSY1"
// and on, when `splits`), following each header; the named columns in
// header order of first appearance. A value the capture marks "not
// available" is `missing`, as is an empty field.
std::vector<std::string> column_names(const capture_data& d, const std::string& tag,
                                      bool splits = false);
series column(const capture_data& d, const std::string& tag, const std::string& column,
              bool splits = false);

// A number field: locale-free; blank, malformed or not finite is `missing`.
float number(std::string_view field);

}  // namespace vrix::report
