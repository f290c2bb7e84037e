// The capture schema and the one row writer. A tag declares its columns once;
// its header row, data rows and rrd lines are all written from that
// declaration, and every byte of the capture file goes through the writer,
// which formats numbers itself (a "." decimal point whatever the locale) and
// remembers a failed write.
#pragma once
#ifdef VRIX_LAYER_MODEL
#error "the model layer does not write capture files"
#endif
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

class row_writer {
public:
    // "TAG,title name,col,...": the name (run or host name) follows the
    // title after a blank; with a null name the title stands alone.
    // Without `end_line` the row is left open for the rows that follow.
    void header(const tag_def& t, const char* name, bool end_line = true);
    void header(std::string_view tag, std::string_view title, std::span<const column> cols,
                bool end_line = true);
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

private:
    void put(std::string_view s);
    bool ok_ = true;
};

// The writer of the capture file.
row_writer& out();

// Appends v as the form writes it.
void format_value(std::string& into, form f, const value& v);

}  // namespace vrix
