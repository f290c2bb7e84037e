// Reads a capture file back: the header block, the configuration records, the
// snapshot times and, per tag, its columns and rows. Sorted or not; tolerant
// of what real files hold (unknown tags, headers that change as devices come
// and go, a last row cut short by a full disk or a kill).
#pragma once
#ifdef VRIX_LAYER_MODEL
#error "the model layer does not read capture files"
#endif
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vrix {

struct capture_snapshot {
    int number = 0;        // 1 for T0001; T10000 and later too
    std::string tag;       // "T0001"
    int hour = 0, minute = 0, second = 0;
    int day = 0, month = 0, year = 0;  // month 1..12
};

struct capture_row {
    int snapshot = 0;              // number of its snapshot tag
    std::string key;               // a field before the snapshot tag ("TOP" pid, "BBBR" sequence)
    std::vector<std::string> values;
    int header = -1;               // the header (index into headers) in force; -1 none
};

struct capture_tag {
    // Each header row seen, in file order: the title and the column names.
    struct header {
        std::string title;
        std::vector<std::string> columns;
    };
    std::vector<header> headers;
    std::vector<capture_row> rows;
    // The column names that apply to a row.
    const std::vector<std::string>* columns_of(const capture_row& r) const;
};

struct capture_file {
    std::map<std::string, std::vector<std::string>> aaa;  // "host" -> {"blue"}
    std::vector<std::vector<std::string>> bbbp;           // fields after "BBBP"
    std::map<int, capture_snapshot> snapshots;            // by number
    std::map<std::string, capture_tag> tags;              // by row tag
    bool truncated = false;  // the last line had no line break and was left out
    int lines = 0;           // lines read (the cut one not counted)
};

// Fields of one row (no quoting rules: the rows themselves have none, but a
// BBBP text's quotes are taken off).
std::vector<std::string> split_row(std::string_view line);
// The number of a snapshot tag ("T0001" -> 1, "T12345" -> 12345); -1 if not one.
int snapshot_number(std::string_view field);
// True when `field` can be the key before a row's snapshot tag (a pid, a
// sequence number: digits). A header's second field is its title, so a header
// whose first column is named like a snapshot tag (an interface "T1000") is
// not taken for a row.
bool snapshot_key(std::string_view field);

// True when `value`, read from `column` of a `tag` row, is what the capture
// writes for "not available": the -1 its readers keep for a kernel key that
// is missing (PROC, the VM levels), a negative size in MB (MEM and HUGEPAGES:
// -1 KB is written -0.0), a negative LPAR figure (a missing lparcfg key is
// -999). An empty field is not available too, and is no number at all.
bool not_available(std::string_view tag, std::string_view column, double value);

// Parses capture text; 0 on success, -1 with `why` set when it is not a
// capture file (no header block and no snapshot rows).
int read_capture(std::string_view text, capture_file& into, std::string& why);
// One line of capture text, without its line break, added to `into`: for
// readers that take a file as it grows.
void read_capture_line(std::string_view line, capture_file& into);
int read_capture_file(const std::string& path, capture_file& into, std::string& why);

// The same reading, one row at a time, for files too big to hold as strings.
// The views are valid only during the call.
class capture_visitor {
public:
    virtual ~capture_visitor() = default;
    virtual void aaa(std::string_view name, const std::vector<std::string_view>& values) {
        (void)name, (void)values;
    }
    // seq, name and text (quotes taken off); missing parts are absent
    virtual void bbbp(const std::vector<std::string_view>& parts) { (void)parts; }
    virtual void snapshot(const capture_snapshot& s) { (void)s; }
    // title, then the column names
    virtual void header(std::string_view tag, const std::vector<std::string_view>& fields) {
        (void)tag, (void)fields;
    }
    virtual void row(std::string_view tag, int snapshot, std::string_view key,
                     const std::vector<std::string_view>& values) {
        (void)tag, (void)snapshot, (void)key, (void)values;
    }
};

// 0, or -1 with `why` when it is not a capture file (known only at its end)
// or cannot be read. `truncated` and `lines` as in capture_file.
// Collects what a scan visits into a capture_file.
struct capture_collector : capture_visitor {
    capture_file& cf;
    explicit capture_collector(capture_file& c) : cf(c) {}
    void aaa(std::string_view name, const std::vector<std::string_view>& values) override;
    void bbbp(const std::vector<std::string_view>& parts) override;
    void snapshot(const capture_snapshot& s) override;
    void header(std::string_view tag, const std::vector<std::string_view>& f) override;
    void row(std::string_view tag, int snapshot, std::string_view key,
             const std::vector<std::string_view>& values) override;
};

struct capture_scan {
    bool truncated = false;
    int lines = 0;
    bool seen_capture = false;
};
int scan_capture(std::string_view text, capture_visitor& v, capture_scan& s, std::string& why);
// The block reading of scan_capture_file, over blocks of any size: a line may
// span blocks; one longer than `longest` is skipped whole (counted as a line),
// so input without line breaks cannot make the reader hold all of it. end()
// sets `truncated` for an unfinished last line.
class capture_blocks {
public:
    capture_blocks(capture_visitor& v, capture_scan& s, size_t longest = 16u << 20);
    ~capture_blocks();
    capture_blocks(const capture_blocks&) = delete;
    capture_blocks& operator=(const capture_blocks&) = delete;
    void feed(std::string_view block);
    void end();

private:
    struct impl;
    impl* d_;
};
// Reads in blocks, so memory does not grow with the file.
int scan_capture_file(const std::string& path, capture_visitor& v, capture_scan& s,
                      std::string& why);

}  // namespace vrix
