#include "capture/reader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vrix {

namespace {
const char* const months[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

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
bool time_row(const std::vector<std::string>& f, capture_snapshot& s) {
    if (f.size() < 4) return false;
    s.number = snapshot_number(f[1]);
    if (s.number < 0) return false;
    s.tag = f[1];
    const std::string& t = f[2];
    const std::string& d = f[3];
    if (t.size() != 8 || d.size() < 10) return false;
    s.hour = small_number(t, 0, 2);
    s.minute = small_number(t, 3, 2);
    s.second = small_number(t, 6, 2);
    s.day = small_number(d, 0, 2);
    s.year = small_number(d, 7, d.size() - 7);
    s.month = 0;
    for (int m = 0; m < 12; m++)
        if (d.compare(3, 3, months[m]) == 0) s.month = m + 1;
    return s.hour >= 0 && s.minute >= 0 && s.second >= 0 && s.day > 0 && s.month > 0 &&
           s.year > 0;
}

void data_or_header(capture_file& cf, std::vector<std::string>& f) {
    capture_tag& t = cf.tags[f[0]];
    // The snapshot tag is the second field, or the third behind a key
    // ("TOP,1234,T0001,..." and "BBBR,001,T0002,...").
    for (size_t at = 1; at <= 2 && at < f.size(); at++) {
        int n = snapshot_number(f[at]);
        if (n < 0) continue;
        capture_row r;
        r.snapshot = n;
        if (at == 2) r.key = f[1];
        r.values.assign(f.begin() + static_cast<long>(at) + 1, f.end());
        r.header = static_cast<int>(t.headers.size()) - 1;
        t.rows.push_back(std::move(r));
        return;
    }
    capture_tag::header h;
    if (f.size() > 1) h.title = f[1];
    if (f.size() > 2) h.columns.assign(f.begin() + 2, f.end());
    t.headers.push_back(std::move(h));
}
}  // namespace

const std::vector<std::string>* capture_tag::columns_of(const capture_row& r) const {
    if (r.header >= 0 && r.header < static_cast<int>(headers.size()))
        return &headers[static_cast<size_t>(r.header)].columns;
    // A row seen before any header of its tag: the last header applies.
    return headers.empty() ? nullptr : &headers.back().columns;
}

std::vector<std::string> split_row(std::string_view line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            f.emplace_back(line.substr(start));
            break;
        }
        f.emplace_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    return f;
}

int snapshot_number(std::string_view s) {
    if (s.size() < 5 || s.size() > 10 || s[0] != 'T') return -1;
    int v = 0;
    for (size_t i = 1; i < s.size(); i++) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

void read_capture_line(std::string_view line, capture_file& cf) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.compare(0, 15, "rrdtool update ") == 0) return;
    std::vector<std::string> f = split_row(line);
    if (f[0].empty()) return;
    if (f[0] == "AAA") {
        if (f.size() >= 2) cf.aaa[f[1]].assign(f.begin() + 2, f.end());
    } else if (f[0] == "BBBP") {
        // The stored text is quoted and may itself hold commas.
        std::vector<std::string> b;
        size_t c1 = line.find(',');
        size_t c2 = line.find(',', c1 + 1);
        size_t c3 = c2 == std::string_view::npos ? c2 : line.find(',', c2 + 1);
        b.emplace_back(line.substr(c1 + 1, c2 == std::string_view::npos ? c2 : c2 - c1 - 1));
        if (c2 != std::string_view::npos) {
            std::string_view name = line.substr(c2 + 1, c3 == std::string_view::npos ? c3 : c3 - c2 - 1);
            b.emplace_back(name);
            if (c3 != std::string_view::npos) {
                std::string_view rest = line.substr(c3 + 1);
                if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
                    rest = rest.substr(1, rest.size() - 2);
                b.emplace_back(rest);
            }
        }
        cf.bbbp.push_back(std::move(b));
    } else if (f[0] == "ZZZZ") {
        capture_snapshot s;
        if (time_row(f, s)) cf.snapshots[s.number] = s;
    } else {
        data_or_header(cf, f);
    }
}

int read_capture(std::string_view text, capture_file& cf, std::string& why) {
    cf = capture_file{};
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            // A row cut short: its fields cannot be trusted.
            cf.truncated = true;
            break;
        }
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        cf.lines++;
        read_capture_line(line, cf);
    }
    if (cf.aaa.empty() && cf.snapshots.empty()) {
        why = "not a capture file: no AAA header rows and no ZZZZ snapshot rows";
        return -1;
    }
    return 0;
}

int read_capture_file(const std::string& path, capture_file& cf, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open " + path + ": " + strerror(errno);
        return -1;
    }
    std::stringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        why = "cannot read " + path;
        return -1;
    }
    return read_capture(s.str(), cf, why);
}

}  // namespace vrix
