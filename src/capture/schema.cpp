/*
 * Turns typed values into comma-separated capture rows, or into rrdtool update lines when
 * g.show_rrd is set, and sends them to the writer's stream. For a regular file the text piles up
 * in pending_ until commit() writes it through capture_write; for other streams put() hands it to
 * fwrite at once. hold_start() marks where a unit begins, and a failed commit() or a discard()
 * cuts back to that mark but keeps the unit's header rows, so later rows still have their columns
 * named.
 */
#include "capture/schema.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>

#include "capture/capture.h"
#include "model/arith.h"
#include "model/state.h"

namespace vrix {

namespace {
row_writer writer;

// Pads on the left: 1.5 with precision 6 and width 9 becomes 1.500000 behind one space.
void fixed(std::string& into, double d, int precision, int width = 0) {
    char buf[400];  // room for the widest double in fixed form
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, precision);
    size_t n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf) : 0;
    if (static_cast<int>(n) < width) into.append(static_cast<size_t>(width) - n, ' ');
    into.append(buf, n);
}
}  // namespace

row_writer& out() { return writer; }

// commit() relies on write()'s contract here: a short count is continued, and -1 comes with errno
// set.
ssize_t (*capture_write)(int fd, const void* buf, size_t n) = ::write;

// A comma or line break inside a name would shift or split the row, so each such byte becomes one
// space; the length stays the same.
std::string field_text(std::string_view s) {
    std::string t(s);
    for (char& c : t) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == ',' || u < 0x20 || u == 0x7f) c = ' ';
    }
    return t;
}

void format_value(std::string& into, form f, const value& v) {
    // Both tests matter: a value marked none that still carries a number, say -1, is written as
    // that number.
    if (v.none && std::isnan(v.d)) return;  // missing: the field stays empty
    double d = v.integral ? static_cast<double>(v.i) : v.d;
    switch (f) {
        case form::f0: fixed(into, d, 0); break;
        case form::f1: fixed(into, d, 1); break;
        case form::f3: fixed(into, d, 3); break;
        case form::w9f6: fixed(into, d, 6, 9); break;
        case form::integer: {
            long long i = v.integral ? v.i : clamp_cast<long long>(v.d);
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, i);
            into.append(buf, static_cast<size_t>(r.ptr - buf));
            break;
        }
        case form::blank: break;
    }
}

FILE* row_writer::stream() const { return fp; }

// The fstat is done only when fp changes; in between, the cached units_ answers.
bool row_writer::collecting() {
    if (fp != looked_at_) {
        looked_at_ = fp;
        struct stat st {};
        int fd = fp ? fileno(fp) : -1;
        units_ = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    }
    return units_;
}

void row_writer::put(std::string_view s) {
    if (!fp) return;
    if (s.empty()) return;
    if (collecting()) {
        pending_.append(s);
        return;
    }
    if (fwrite(s.data(), 1, s.size(), fp) != s.size()) ok_ = false;
}

// Text before start_ belongs to earlier units and stays. Dropping twice gives the same result, as
// headers_ itself is left alone.
void row_writer::drop_unit() {
    pending_.resize(start_);
    pending_ += headers_;
}

row_writer::written row_writer::commit() {
    written w;
    if (!fp || !collecting()) return w;
    w.units = true;
    if (pending_.empty()) return w;
    int fd = fileno(fp);
    off_t start = lseek(fd, 0, SEEK_CUR);
    size_t done = 0;
    while (done < pending_.size()) {
        ssize_t n = capture_write(fd, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so it is reported as a full disk instead of being
        // retried forever.
        if (n <= 0) {
            w.err = n < 0 && errno != 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (w.err == 0) {
        w.bytes = done;
        pending_.clear();
        headers_.clear();
        start_ = 0;
        return w;
    }
    // The part that got in is cut off again and the next unit goes where it
    // began: no row is left half written for the next one to be glued to.
    if (start >= 0 && done > 0) {
        // Should the cut fail, the next unit still overwrites the tail.
        if (ftruncate(fd, start) != 0) {
        }
        // ftruncate does not move the file position. If 300 of 500 bytes went in at offset 1000,
        // the next write would otherwise start at 1300 and leave a gap of zeros.
        lseek(fd, start, SEEK_SET);
    }
    drop_unit();
    return w;
}

void row_writer::hold_start() {
    start_ = pending_.size();
    headers_.clear();
}

void row_writer::discard() {
    if (units_) drop_unit();
}

void row_writer::reset() {
    ok_ = true;
    // Forces a new fstat even if a later stream has the same address as the old one.
    looked_at_ = nullptr;
    units_ = false;
    pending_.clear();
    start_ = 0;
    headers_.clear();
}

void row_writer::text(std::string_view s) { put(s); }

void row_writer::line(const char* fmt, ...) {
    char small[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0) {
        ok_ = false;
        return;
    }
    // vsnprintf returns the length without the terminator, so 1023 characters still fit and 1024
    // take the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        put(std::string_view(small, static_cast<size_t>(n)));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first pass used up the argument list, so it has to be started again.
    va_start(ap, fmt);
    vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.pop_back();
    put(big);
}

void row_writer::header(std::string_view tag, std::string_view title,
                        std::span<const column> cols, bool end_line) {
    std::string s;
    s.reserve(64 + cols.size() * 12);
    s.append(tag).append(",").append(title);
    for (const column& c : cols) s.append(",").append(c.name);
    if (end_line) s.append("\n");
    header_text(s);
}

void row_writer::header_text(std::string_view s) {
    put(s);
    // Must follow put(), which refreshes units_ for a changed stream.
    if (fp && units_) headers_ += s;
}

void row_writer::header(const tag_def& t, const char* name, bool end_line) {
    if (!name) {
        header(t.tag, t.title, t.columns, end_line);
        return;
    }
    header(t.tag, t.title + " " + field_text(name), t.columns, end_line);
}

void row_writer::row(std::string_view tag, std::span<const column> cols,
                     std::span<const value> v) {
    if (!fp) return;
    // Made in place, in the unit being collected or in a kept buffer: no
    // allocation a row.
    bool direct = collecting();
    std::string& s = direct ? pending_ : scratch_;
    if (!direct) s.clear();
    s.append(tag).append(",").append(vrix::tag());
    for (size_t k = 0; k < cols.size(); k++) {
        s.append(",");
        // Columns beyond the given values still get their comma, so the row keeps its header's
        // width: three columns and two values end in an empty field.
        if (k < v.size()) format_value(s, cols[k].f, v[k]);
    }
    s.append("\n");
    if (!direct) put(s);
}

void row_writer::rrd(std::string_view file, std::span<const column> cols,
                     std::span<const value> v, int n) {
    size_t count = std::min(n < 0 ? cols.size() : static_cast<size_t>(n), cols.size());
    // rrdtool refuses an update with no values (a tag with no device yet).
    if (count == 0) return;
    std::string s = "rrdtool update ";
    s.append(file).append(" ").append(vrix::tag());
    for (size_t k = 0; k < count; k++) {
        s.append(":");
        // Unlike format_value(), none is enough here: a missing value that carries -1 is written
        // as U, rrdtool's unknown.
        if (k < v.size() && v[k].none)
            s.append("U");
        else if (k < v.size())
            format_value(s, cols[k].f, v[k]);
    }
    s.append("\n");
    put(s);
}

void row_writer::row(const tag_def& t, std::span<const value> v) {
    // In this mode a tag without an rrd name writes nothing.
    if (g.show_rrd) {
        if (!t.rrd.empty()) rrd(t.rrd, t.columns, v, t.rrd_columns);
        return;
    }
    row(t.tag, t.columns, v);
}

}  // namespace vrix
