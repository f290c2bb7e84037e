/*
 * Turns one data row into points by pairing column names with values at the same position.
 * row_points() looks the tag up in the catalogue, builds the labels shared by the whole row, then
 * branches on the tag's shape to add a device or process label. Each value passes through add(),
 * which drops what is not a sample, so the branches may hand it unknown columns. Nothing is kept
 * between calls; points are only appended to the caller's vector.
 */
#include "tools/export/metrics.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "capture/tags.h"

namespace vrix::exporter {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "00042" gives "42"; a string of zeros, or an empty one, gives "0".
std::string without_zeros(std::string_view digits) {
    size_t i = digits.find_first_not_of('0');
    return i == std::string_view::npos ? "0" : std::string(digits.substr(i));
}

std::string trimmed(std::string_view s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return "";
    size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

// An empty field or a "not available" marker is no sample.
void add(std::vector<point>& out, const tag_decl& d, const tag_column* c, std::string field,
         std::vector<label> labels, std::string_view text) {
    // The order of the tests matters: c is checked before it is dereferenced, and v is set by
    // parse_value() before absent_value() reads it.
    double v;
    if (!c || field.empty() || !parse_value(text, v) || absent_value(*c, v)) return;
    // The labels arrive by value, so sorting them leaves the caller's base list as it was.
    std::sort(labels.begin(), labels.end(),
              [](const label& a, const label& b) { return a.key < b.key; });
    out.push_back({d.measurement, std::move(field), std::move(labels), v});
}

// The declaration of an exported tag.
const tag_decl* exported(std::string_view tag, std::string& number) {
    const tag_decl* d = find_tag(tag, &number);
    return d && d->measurement ? d : nullptr;
}

}  // namespace

bool parse_value(std::string_view s, double& v) {
    // strtod needs a terminated string, which a view does not promise, hence the copy.
    std::string t = trimmed(s);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = strtod(t.c_str(), &end);
    // The number must fill the text: "12.5x" stops at the x and is rejected, and "1e999" is out of
    // range. v may have been overwritten even when the result is false.
    if (end != t.c_str() + t.size() || errno == ERANGE) return false;
    // strtod also accepts "nan" and "inf".
    return std::isfinite(v);
}

bool exported_tag(std::string_view tag) {
    std::string n;
    return exported(tag, n) != nullptr;
}

void row_points(const std::string& tag, const capture_tag& t, const capture_row& r,
                const std::string& host, std::vector<point>& out) {
    std::string number;
    const tag_decl* d = exported(tag, number);
    if (!d) return;
    const std::vector<std::string>* cols = t.columns_of(r);
    if (!cols) return;
    std::vector<label> base;
    if (d->fixed_key) base.push_back({d->fixed_key, d->fixed_value});
    base.push_back({"host", host});
    if (d->match == tag_match::numbered) base.push_back({d->label, number});
    // An unknown column gives an empty field name, which add() drops.
    auto field = [&](const tag_column* c) { return c ? field_name(*d, *c) : std::string(); };

    switch (d->shape) {
        case tag_shape::fields:
            // Row and header may differ in length; only positions present in both are used.
            for (size_t i = 0; i < cols->size() && i < r.values.size(); i++) {
                const tag_column* c = find_column(*d, (*cols)[i]);
                add(out, *d, c, field(c), base, r.values[i]);
            }
            break;
        case tag_shape::devices:
        case tag_shape::network:
            for (size_t i = 0; i < cols->size() && i < r.values.size(); i++) {
                // "eth0-read-KB/s", "a -write/s": the name is padded to two.
                const std::string& name = (*cols)[i];
                const tag_column* c = find_column(*d, name);
                if (!c) continue;
                std::string device = name;
                if (d->shape == tag_shape::network) {
                    // For a declared name "IF-read-KB/s", kind is "-read-KB/s" and the search,
                    // starting at 1 to pass the leading dash, cuts it to "-read". In
                    // "eth0-read-KB/s" that leaves "eth0". rfind takes the last match, so an
                    // interface name may contain the same text.
                    std::string_view kind = std::string_view(c->name).substr(2);  // after "IF"
                    device = name.substr(0, name.rfind(kind.substr(0, kind.find_first_of("-/", 1))));
                }
                device = trimmed(device);
                if (device.empty()) continue;
                std::vector<label> l = base;
                l.push_back({d->label, device});
                add(out, *d, c, field(c), std::move(l), r.values[i]);
            }
            break;
        case tag_shape::top: {
            // "+PID,Time,%CPU,...": the pid and the snapshot stand before the
            // values; a command name may itself hold commas.
            if (!all_digits(r.key) || cols->empty() || (*cols)[0] != d->columns[0].name) return;
            // The pid is in r.key, not in r.values, so the first column is dropped to make
            // names[i] describe values[i].
            std::vector<std::string> names(cols->begin() + 1, cols->end());
            auto ci = std::find(names.begin(), names.end(), "Command");
            if (ci == names.end() || r.values.size() < names.size()) return;
            size_t c = static_cast<size_t>(ci - names.begin());
            size_t after = names.size() - c - 1;
            // Surplus values are taken as pieces of the command. With 4 names, Command at c = 2,
            // and 6 values, extra is 2: values 2 to 4 are joined by commas, and the one column
            // after Command reads value 5.
            size_t extra = r.values.size() - names.size();
            std::string command;
            for (size_t i = c; i <= c + extra; i++) {
                if (i > c) command += ',';
                command += r.values[i];
            }
            std::vector<label> l = base;
            l.push_back({"pid", without_zeros(r.key)});
            l.push_back({"command", command});
            for (size_t i = 0; i < c; i++) {
                const tag_column* k = find_column(*d, names[i]);
                add(out, *d, k, field(k), l, r.values[i]);
            }
            for (size_t i = 0; i < after; i++) {
                const tag_column* k = find_column(*d, names[c + 1 + i]);
                add(out, *d, k, field(k), l, r.values[c + extra + 1 + i]);
            }
            break;
        }
    }
}

}  // namespace vrix::exporter
