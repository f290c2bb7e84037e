// The capture schema and the one row writer. A tag declares its columns once;
// its header row, data rows and rrd lines are all written from that
// declaration, and every byte of the capture file goes through the writer,
// which formats numbers itself (a "." decimal point whatever the locale) and
// remembers a failed write.
#pragma once
#ifdef VRIX_LAYER_MODEL
#error "the model layer does not write capture files"
#endif
#include <sys/types.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vrix {

// How a column's values are written.
enum class form : unsigned char {
    f0,       // "%.0f"
    f1,       // "%.1f"
    f3,       // "%.3f"
    w9f6,     // "%9.6f"
    integer,  // "%lld"
    blank,    // always empty
};

struct column {
    const char* name;
    form f = form::f1;
};

// One value of a row; the column's form says how it is written.
struct value {
    double d = 0;
    long long i = 0;
    bool integral = false;
    value() = default;
    value(double v) : d(v) {}
    value(float v) : d(static_cast<double>(v)) {}
    value(long long v) : i(v), integral(true) {}
    value(long v) : i(v), integral(true) {}
    value(int v) : i(v), integral(true) {}
    // No value: rrd lines write "U" (rrdtool's unknown), data rows `shown`.
    static value unknown(double shown) {
        value v(shown);
        v.none = true;
        return v;
    }
    // No value at all (a device that is gone, or has no earlier reading):
    // an empty field in a data row, "U" in an rrd line.
    static value missing() { return unknown(__builtin_nan("")); }
    bool none = false;
};

struct tag_def {
    std::string tag;    // "MEM"
    std::string title;  // second field of the header row, before the name
    std::vector<column> columns;
    std::string rrd;    // rrd file of the rrd line; empty: none
    int rrd_columns = -1;  // leading columns the rrd line holds (-1: all)
};

// A free text written into a field: a comma or a line break would change the
// row's width, so commas and control characters become blanks.
std::string field_text(std::string_view s);

// How the capture file's bytes reach its descriptor (write(2) by default); a
// test sets a writer that fails, as a disk that fills up.
extern ssize_t (*capture_write)(int fd, const void* buf, size_t n);

class row_writer {
public:
    // "TAG,title name,col,...": the name (run or host name) follows the
    // title after a blank; with a null name the title stands alone.
    // Without `end_line` the row is left open for the rows that follow.
    void header(const tag_def& t, const char* name, bool end_line = true);
    void header(std::string_view tag, std::string_view title, std::span<const column> cols,
                bool end_line = true);
    // Header rows a section has made itself (split rows): kept, as every
    // header row, when the unit they are in is lost.
    void header_text(std::string_view s);
    // The data row of the pass: "TAG,T0001,v,..."; in rrd mode the rrd line
    // instead (when the tag has one).
    void row(const tag_def& t, std::span<const value> v);
    void row(std::string_view tag, std::span<const column> cols, std::span<const value> v);
    // "rrdtool update FILE T:v:..." over the first `n` columns (-1: all).
    void rrd(std::string_view file, std::span<const column> cols, std::span<const value> v,
             int n = -1);
    // A whole line as printf makes it (the newline included by the caller);
    // for rows outside the schema: AAA, BBBP, ZZZZ, ERROR.
    void line(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void text(std::string_view s);
    // The stream written to: the capture stream unless a test sets another.
    FILE* stream() const;
    // False once a write failed; clear_failed() starts a new episode.
    bool ok() const { return ok_; }
    void clear_failed() { ok_ = true; }

    // A regular capture file gets whole units only: the rows of a snapshot
    // (or of the start block) are collected and handed over by commit(). A
    // unit that cannot be written whole is cut off the file again, so the
    // file always ends with the last whole unit. Other streams (a device, a
    // pipe, a test's memory) cannot be cut back and get each row as it comes.
    struct written {
        int err = 0;       // errno of a failed unit, else 0
        size_t bytes = 0;  // bytes of the unit written
        bool units = false;  // the stream takes whole units
    };
    written commit();
    // What has been collected so far is the start block (AAA, headers, BBBP):
    // a capture without it is no good, so it is kept and written ahead of
    // the next unit until it is written whole.
    void hold_start();
    // Forgets the unit in progress (a run stopped in the middle of a pass).
    void discard();
    // Nothing collected, no stream looked at.
    void reset();

private:
    void put(std::string_view s);
    bool collecting();
    void drop_unit();
    bool ok_ = true;
    FILE* looked_at_ = nullptr;  // the stream `units_` was found for
    bool units_ = false;
    std::string pending_;   // the unit in progress
    std::string scratch_;   // a row being made when none is collected
    size_t start_ = 0;      // the start block at the front of pending_, not yet written
    std::string headers_;   // header rows of pending_ after the start block: a
                            // section writes them once, so a lost unit must not take them
};

// The writer of the capture file.
row_writer& out();

// Appends v as the form writes it.
void format_value(std::string& into, form f, const value& v);

}  // namespace vrix
