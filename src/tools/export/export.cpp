/*
 * Turns capture files into OpenMetrics or InfluxDB text. export_files scans each file into an
 * external sort by snapshot, rebuilds the rows in that order, makes points of them and gives each
 * snapshot one time. Influx lines are written snapshot by snapshot; OpenMetrics samples go through
 * a second sort shared by all files, because a metric's samples must stand together.
 * snapshot_points does the grouping for a capture already in memory. Both routes use
 * snapshot_clock, which leaves out snapshots without a usable time or in a second already taken
 * and counts them for its notes.
 */
#include "tools/export/export.h"

#include "capture/utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <unordered_map>

namespace vrix::exporter {

// Process names are whatever a program set: what is not UTF-8 becomes U+FFFD
// and control characters '?', so no label can break a line or a parser.
std::string clean_text(std::string_view s) {
    std::string r = valid_utf8(s);
    // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would be
    // negative there and be replaced as control characters.
    for (char& c : r)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return r;
}

// to_chars writes the shortest text that reads back as the same double and ignores the locale, so
// the decimal sign is a point. 32 bytes hold the longest such text.
void append_number(std::string& out, double v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void append_integer(std::string& out, long long v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

namespace {

// The daylight flag is left out on purpose of the comparison: it is what the two attempts in
// snapshot_time differ in.
bool same_fields(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

// Reads the snapshot's local time in the process's time zone and returns seconds since the epoch,
// or -1 when no such time exists. `after` is the time of the snapshot before and settles hours
// that occur twice.
long long snapshot_time(const capture_snapshot& s, long long after) {
    // Not the whole check: 31 April, a negative hour, or second 60 in a zone without leap seconds
    // get through. mktime turns them into another time, and the comparison of fields below then
    // rejects them.
    if (s.month < 1 || s.month > 12 || s.day < 1 || s.day > 31 || s.hour > 23 || s.minute > 59 ||
        s.second > 60 || s.year < 1900 || s.year > 9999)
        return -1;
    std::tm want{};
    want.tm_year = s.year - 1900;
    want.tm_mon = s.month - 1;
    want.tm_mday = s.day;
    want.tm_hour = s.hour;
    want.tm_min = s.minute;
    want.tm_sec = s.second;
    // Both readings of the clock, standard and summer time; keep those that
    // show the wanted fields again.
    std::vector<long long> found;
    // When clocks go back from 03:00 to 02:00, 02:30 happens twice and both readings survive, 3600
    // seconds apart. When they go forward over 02:30 neither does, and the result is -1. On other
    // days the wrong reading is an hour off and drops out.
    for (int dst : {0, 1}) {
        // A fresh copy each time, as mktime rewrites the fields it is given.
        std::tm t = want;
        t.tm_isdst = dst;
        time_t v = mktime(&t);
        if (v == static_cast<time_t>(-1)) continue;
        std::tm back{};
        time_t vv = v;
        if (!localtime_r(&vv, &back) || !same_fields(back, want)) continue;
        found.push_back(static_cast<long long>(v));
    }
    if (found.empty()) return -1;
    std::sort(found.begin(), found.end());
    // The earliest reading not before the previous snapshot keeps a capture running forward
    // through a repeated hour. If the candidates are 900 and 4500 and `after` is 1000, 4500 is
    // taken.
    for (long long v : found)
        if (v >= after) return v;
    // All readings lie before `after`, so the capture's clock was set back; the later reading is
    // used rather than none.
    return found.back();
}

bool known_zone(const std::string& zone) {
    // A leading colon is allowed in TZ and is not part of the name.
    std::string z = !zone.empty() && zone[0] == ':' ? zone.substr(1) : zone;
    if (z.empty() || z.find("..") != std::string::npos) return false;
    if (z == "UTC" || z == "GMT") return true;
    // A rule such as "CET-1CEST,M3.5.0,M10.5.0/3" carries its offset itself.
    const std::string name = z.substr(0, z.find(','));
    // A digit with no slash is taken for a rule and not looked up, so "CET-1CEST" is accepted as
    // it is, while "Etc/GMT+1" must exist as a file. Only the part before the comma is tested,
    // because the rule's "/3" would look like a path.
    if (name.find_first_of("0123456789") != std::string::npos && name.find('/') == std::string::npos)
        return true;
    struct stat st;
    const std::string path = z[0] == '/' ? z : "/usr/share/zoneinfo/" + z;
    // A regular file is required, so the directory "Europe" is not accepted as a zone.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Line breaks need no escape here, because clean_text has already made them '?'.
std::string label_value_openmetrics(std::string_view v) {
    std::string r;
    for (char c : clean_text(v)) {
        if (c == '\\' || c == '"') r += '\\';
        r += c;
    }
    return r;
}

std::string escape_influx(std::string_view v, bool measurement) {
    std::string r;
    for (char c : clean_text(v)) {
        if (c == ',' || c == ' ' || c == '\\' || (!measurement && c == '=')) r += '\\';
        r += c;
    }
    return r;
}

// Gives text such as `{host="a",cpu="1"}`, or nothing at all, without braces, when no label has a
// value. The text also serves as part of a series' identity, so the order of the labels counts.
std::string openmetrics_labels(const std::vector<label>& labels) {
    std::string r;
    for (const label& l : labels) {
        if (l.value.empty()) continue;
        r += r.empty() ? "{" : ",";
        r += l.key + "=\"" + label_value_openmetrics(l.value) + "\"";
    }
    if (!r.empty()) r += '}';
    return r;
}

std::string metric_name(const point& p) { return p.measurement + "_" + p.field; }

// On false the reason is in samples.why, and points before the failing one have already been
// added.
bool add_samples(sample_sort& samples, const std::vector<point>& points, long long time) {
    std::string metric;
    for (const point& p : points) {
        metric = metric_name(p);
        if (!samples.add(metric, openmetrics_labels(p.labels), time, p.value)) return false;
    }
    return true;
}

// Drains the sort, so `samples` must hold every file's points by now. With a sink, full pieces are
// passed on as they build up; the last piece is left in `out` for the caller.
bool write_openmetrics(sample_sort& samples, std::string& out, std::string& why,
                       bool (*sink)(const std::string&)) {
    auto failed = [&](const std::string& what) {
        why = what;
        return false;
    };
    if (!samples.finish()) return failed(samples.why);
    const std::string *metric = nullptr, *labels = nullptr, *last_metric = nullptr,
                      *last_labels = nullptr;
    long long t = 0, last = -1;
    double v = 0;
    while (samples.next(metric, labels, t, v)) {
        if (sink && out.size() > (1 << 20)) {
            if (!sink(out)) return failed(std::string("cannot write the output: ") + strerror(errno));
            out.clear();
        }
        // Pointers are compared, not text: this depends on next() returning the same string object
        // while the metric or label set stays the same.
        if (metric != last_metric) {
            out += "# TYPE " + *metric + " gauge\n";
            last_metric = metric;
            // Without this, the first sample of a new metric would be dropped when its labels and
            // time equal those of the sample before.
            last_labels = nullptr;
        }
        // The same series at the same time again: the first sample out of the sort stands.
        if (labels == last_labels && t == last) continue;
        last_labels = labels;
        last = t;
        out += *metric;
        out += *labels;
        out += ' ';
        append_number(out, v);
        out += ' ';
        append_integer(out, t);
        out += '\n';
    }
    // next() ends the loop both at the end and on an error; only `why` tells them apart. "# EOF"
    // marks complete output, so it is not written after an error.
    if (!samples.why.empty()) return failed(samples.why);
    out += "# EOF\n";
    return true;
}

void write_influx(const std::vector<point>& points, long long time, std::string& out) {
    // Lines by measurement and label set, in the order first seen.
    std::vector<std::pair<std::string, std::string>> lines;  // key, fields
    // Holds positions in `lines`, not pointers, as the vector moves its elements when it grows.
    std::map<std::string, size_t> at;
    for (const point& p : points) {
        std::string key = escape_influx(p.measurement, true);
        // Line protocol allows no empty tag value, so such a label is left out.
        for (const label& l : p.labels)
            if (!l.value.empty()) key += "," + l.key + "=" + escape_influx(l.value, false);
        auto [it, fresh] = at.emplace(key, lines.size());
        if (fresh) lines.emplace_back(key, "");
        std::string& fields = lines[it->second].second;
        std::string f = escape_influx(p.field, false) + "=";
        // A field twice in one line is refused; the first stands.
        if (fields.compare(0, f.size(), f) == 0 || fields.find("," + f) != std::string::npos)
            continue;
        if (!fields.empty()) fields += ',';
        fields += f;
        // A number without a suffix is a float in line protocol, so whole values keep the same
        // type as the others.
        append_number(fields, p.value);
    }
    for (const auto& [key, fields] : lines) {
        out += key;
        out += ' ';
        out += fields;
        out += ' ';
        // Seconds, not line protocol's default of nanoseconds, so the receiver must be told the
        // precision.
        append_integer(out, time);
        out += '\n';
    }
}

// The option wins over the capture's own AAA row. An empty result means neither names a host,
// which export_file treats as an error.
std::string host_of(const capture_file& cf, const options& o) {
    if (!o.host.empty()) return o.host;
    auto it = cf.aaa.find("host");
    if (it == cf.aaa.end() || it->second.empty()) return "";
    return it->second[0];
}

// Gives snapshot `n` its time, or -1 when its values must be left out; `values` is only used to
// count those. Snapshots should come in order, since the last accepted time is what resolves a
// repeated hour.
long long snapshot_clock::time_for(int n, const capture_snapshot* s, long values, bool remember) {
    long long t = s ? snapshot_time(*s, last_time) : -1;
    // Covers a missing time row, an impossible time and times before 1970, which come out
    // negative.
    if (t < 0) {
        untimed += values;
        return -1;
    }
    // If snapshots 5 and 6 both fall on second 1000, the first call stores 1000 with 5. The second
    // finds it taken, and the note names T0005.
    auto [at, fresh] = snapshot_at.emplace(t, n);
    if (!fresh) {
        // Another snapshot already holds this second: a series has one
        // sample per time, so this one cannot go out.
        if (clashes++ == 0) {
            // The remainders keep each part to two digits, so the text fits its buffer.
            char when[64], earlier[32];
            snprintf(when, sizeof when, "%02d:%02d:%02d", s->hour % 100, s->minute % 100,
                     s->second % 100);
            snprintf(earlier, sizeof earlier, "T%04d", at->second);
            first_clash = s->tag + " (" + when + ", the second of " + earlier + ")";
        }
        clash_values += values;
        return -1;
    }
    // Needed only by a caller that may meet the same snapshot again; export_file has each one
    // complete and passes false.
    if (remember) time_of.emplace(n, t);
    // Moved on only by an accepted snapshot, so a rejected one does not affect how later times are
    // read.
    last_time = t;
    return t;
}

std::vector<timed_points> snapshot_points(const capture_file& cf, const std::string& host,
                                          snapshot_clock& clock) {
    // Ordered by snapshot number, so that the clock below is asked in that order although the rows
    // are visited by tag.
    std::map<int, std::vector<point>> by_snapshot;
    for (const auto& [tag, t] : cf.tags) {
        if (!exported_tag(tag)) continue;
        for (const capture_row& r : t.rows) row_points(tag, t, r, host, by_snapshot[r.snapshot]);
    }
    std::vector<timed_points> result;
    for (auto& [n, pts] : by_snapshot) {
        long long t = -1;
        auto known = clock.time_of.find(n);
        // Without this lookup, late rows of a snapshot would find their own second taken and be
        // counted as a clash.
        if (known != clock.time_of.end()) {
            t = known->second;  // rows that came after their snapshot was written
        } else {
            auto s = cf.snapshots.find(n);
            t = clock.time_for(n, s == cf.snapshots.end() ? nullptr : &s->second,
                               static_cast<long>(pts.size()), true);
        }
        if (t >= 0) result.push_back({t, std::move(pts), n});
    }
    return result;
}

// Clears the counts after reporting them but keeps the known times, so a later call reports only
// what is new and still detects clashes with older snapshots.
std::string snapshot_clock::notes(const std::string& path) {
    std::string r;
    std::string where = path.empty() ? "" : path + ": ";
    if (untimed > 0)
        r += where + std::to_string(untimed) +
             " values left out: their snapshot has no valid ZZZZ time row\n";
    if (clashes > 0)
        r += where + std::to_string(clashes) + " snapshot" + (clashes == 1 ? "" : "s") +
             " in the same second as an earlier one, first " + first_clash + ": " +
             std::to_string(clash_values) + " values left out\n";
    untimed = clashes = clash_values = 0;
    first_clash.clear();
    return r;
}

namespace {

// Most significant byte first, so comparing keys as bytes gives the order of the numbers.
void put_be32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; i--) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_be64(std::string& s, uint64_t v) {
    for (int i = 7; i >= 0; i--) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
uint32_t get_be32(std::string_view s) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v = v << 8 | static_cast<unsigned char>(s[static_cast<size_t>(i)]);
    return v;
}
// In the machine's own byte order, which suffices for payloads: they are not compared as numbers
// and are read back by get_u32 here.
void put_u32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
uint32_t get_u32(std::string_view s, size_t at) {
    uint32_t v = 0;
    // Reading past the end gives 0 instead of touching memory outside the payload.
    if (at + 4 <= s.size()) memcpy(&v, s.data() + at, 4);
    return v;
}

// One file's rows put in snapshot order, as the whole-file reader groups them:
// a snapshot's time row first, then its rows by tag, each tag's in file
// order. The key: snapshot number, 0 (time row) or 1 and the tag, then the
// place in the file.
struct snapshot_order : capture_visitor {
    record_sort sorted;
    capture_file head;  // AAA rows and the headers of exported tags; no rows
    std::unordered_map<std::string, bool> exported;
    // Keeps equal tags in file order, and makes each key unique.
    uint64_t seq = 0;
    bool failed = false;
    std::string key, payload;

    void start(int n, char kind) {
        key.clear();
        // Numbers in their order as unsigned bytes.
        put_be32(key, static_cast<uint32_t>(n) ^ 0x80000000u);
        key += kind;
    }
    void add() {
        put_be64(key, seq++);
        // The visitor's methods return nothing, so a failure is remembered here and reported after
        // the scan; later records are then skipped.
        if (!failed && !sorted.add(key, payload)) failed = true;
    }
    bool is_exported(std::string_view tag) {
        auto it = exported.find(std::string(tag));
        if (it == exported.end()) it = exported.emplace(std::string(tag), exported_tag(tag)).first;
        return it->second;
    }
    void aaa(std::string_view name, const std::vector<std::string_view>& values) override {
        // A later AAA row of the same name replaces the earlier one.
        head.aaa[std::string(name)].assign(values.begin(), values.end());
    }
    void snapshot(const capture_snapshot& s) override {
        start(s.number, 0);
        payload.clear();
        // export_file reads these back by offset: hour at 0, then every 4 bytes up to the year at
        // 20, and the tag from 24. Both places must change together.
        for (int v : {s.hour, s.minute, s.second, s.day, s.month, s.year})
            put_u32(payload, static_cast<uint32_t>(v));
        payload += s.tag;
        add();
    }
    void header(std::string_view tag, const std::vector<std::string_view>& f) override {
        if (!is_exported(tag)) return;
        capture_tag::header h;
        if (!f.empty()) h.title = f[0];
        if (f.size() > 1) h.columns.assign(f.begin() + 1, f.end());
        auto& hs = head.tags[std::string(tag)].headers;
        // The same header again (a capture that writes it anew) reads rows alike.
        if (!hs.empty() && hs.back().title == h.title && hs.back().columns == h.columns) return;
        hs.push_back(std::move(h));
    }
    void row(std::string_view tag, int snapshot, std::string_view k,
             const std::vector<std::string_view>& values) override {
        if (!is_exported(tag)) return;
        start(snapshot, 1);
        key += tag;
        // Ends the tag, so that it can be cut from the sequence bytes after it, and a tag sorts
        // before longer ones that begin with it.
        key += '\0';
        payload.clear();
        auto it = head.tags.find(std::string(tag));
        // The header in force where the row stood in the file. It has to be stored, because after
        // sorting that position is lost; -1 means no header yet.
        int header = it == head.tags.end() ? -1 : static_cast<int>(it->second.headers.size()) - 1;
        put_u32(payload, static_cast<uint32_t>(header));
        put_u32(payload, static_cast<uint32_t>(k.size()));
        payload += k;
        // The count tells a row without values from a row with one empty value, as the joined text
        // is empty for both.
        put_u32(payload, static_cast<uint32_t>(values.size()));
        for (size_t i = 0; i < values.size(); i++) {
            if (i) payload += ',';
            payload += values[i];
        }
        add();
    }
};

// Writes one file's snapshots; 0 or -1 with `why`.
int export_file(const std::string& path, const options& o, sample_sort& samples,
                std::string& out, std::string& why, const std::function<bool(size_t)>& pass_on) {
    snapshot_order order;
    capture_scan scan;
    std::string err;
    if (scan_capture_file(path, order, scan, err) != 0) {
        why = path + ": " + err;
        return -1;
    }
    if (order.failed || !order.sorted.finish()) {
        why = path + ": " + order.sorted.why;
        return -1;
    }
    // Only possible after the whole scan, since it reads the AAA rows collected in `head`.
    std::string host = host_of(order.head, o);
    if (host.empty()) {
        why = path + ": no AAA,host row; name the host with --host";
        return -1;
    }
    // One clock per file, so two files may hold the same second without a clash.
    snapshot_clock clock;
    int current = 0;
    // `begun` is separate from `current` because 0 could be a real snapshot number. `open` means
    // that rows were seen, `timed` that a time row was.
    bool begun = false, open = false, timed = false;
    capture_snapshot z;
    std::vector<point> points;
    capture_tag empty_tag;
    capture_row r;
    // Closes the current snapshot. A snapshot without a usable time is no error: it returns true
    // and the clock counts the loss for its notes.
    auto finish = [&]() {
        if (!open) return true;
        open = false;
        long long t = clock.time_for(current, timed ? &z : nullptr, static_cast<long>(points.size()), false);
        if (t < 0) return true;
        if (o.fmt == format::influx) {
            write_influx(points, t, out);
            return pass_on(1 << 20);
        }
        // OpenMetrics cannot be written yet, because the same metric may come again from later
        // snapshots and files.
        if (!add_samples(samples, points, t)) {
            why = samples.why;
            return false;
        }
        return true;
    };
    std::string_view key, payload;
    while (order.sorted.next(key, payload)) {
        int n = static_cast<int>(get_be32(key) ^ 0x80000000u);
        if (!begun || n != current) {
            if (!finish()) return -1;
            begun = true;
            current = n;
            timed = false;
            points.clear();
        }
        // Byte 4 is the kind; 0 sorts before 1, so the time is known before the snapshot's first
        // row arrives.
        if (key[4] == 0) {
            // The last time row of a number stands, as in the whole-file reader.
            z = capture_snapshot{};
            z.number = n;
            z.hour = static_cast<int>(get_u32(payload, 0));
            z.minute = static_cast<int>(get_u32(payload, 4));
            z.second = static_cast<int>(get_u32(payload, 8));
            z.day = static_cast<int>(get_u32(payload, 12));
            z.month = static_cast<int>(get_u32(payload, 16));
            z.year = static_cast<int>(get_u32(payload, 20));
            z.tag = payload.substr(24);
            timed = true;
            continue;
        }
        // Set by rows only, so a snapshot with just a time row takes no second in the clock.
        open = true;  // a snapshot with rows of exported tags
        std::string_view rest = key.substr(5);
        std::string tag(rest.substr(0, rest.find('\0')));
        auto it = order.head.tags.find(tag);
        const capture_tag& t = it == order.head.tags.end() ? empty_tag : it->second;
        r.snapshot = n;
        r.header = static_cast<int>(get_u32(payload, 0));
        uint32_t klen = get_u32(payload, 4);
        r.key.assign(payload.substr(8, klen));
        // With a key of 3 bytes the count is at 11 and the values start at 15.
        uint32_t count = get_u32(payload, 8 + klen);
        r.values.clear();
        if (count > 0) r.values = split_row(payload.substr(12 + klen));
        row_points(tag, t, r, host, points);
    }
    // As with the samples, the loop also ends on an error, which shows only in `why`.
    if (!order.sorted.why.empty()) {
        why = path + ": " + order.sorted.why;
        return -1;
    }
    // Snapshots are closed when the next number appears, so the last one has to be closed here.
    if (open && !finish()) return -1;
    // `why` may hold notes although the result is 0; it is not a sign of failure by itself.
    why += clock.notes(path);
    return 0;
}

}  // namespace

// Stops at the first file that fails; pieces already given to the sink stay written. Without a
// sink the whole text collects in `out`.
int export_files(const std::vector<std::string>& paths, const options& o, std::string& out,
                 std::string& why, bool (*sink)(const std::string&)) {
    std::function<bool(size_t)> pass_on = [&](size_t above) {
        // The threshold lets one function serve both uses: 1 << 20 passes on only large pieces
        // along the way, 0 passes on whatever is left at the end.
        if (!sink || out.size() <= above) return true;
        if (!sink(out)) {
            why = std::string("cannot write the output: ") + strerror(errno);
            return false;
        }
        out.clear();
        return true;
    };
    // Shared by the files, so a metric that occurs in several gets one TYPE line with all its
    // samples below it.
    sample_sort samples;
    for (const std::string& path : paths)
        if (export_file(path, o, samples, out, why, pass_on) != 0) return -1;
    if (o.fmt == format::openmetrics && !write_openmetrics(samples, out, why, sink)) return -1;
    return pass_on(0) ? 0 : -1;
}

}  // namespace vrix::exporter
