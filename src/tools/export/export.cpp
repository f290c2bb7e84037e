#include "tools/export/export.h"

#include "capture/utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vrix::exporter {

namespace {

// Process names are whatever a program set: what is not UTF-8 becomes U+FFFD
// and control characters '?', so no label can break a line or a parser.
std::string clean_text(std::string_view s) {
    std::string r = valid_utf8(s);
    for (char& c : r)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return r;
}

void number(std::string& out, double v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void integer(std::string& out, long long v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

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

bool same_fields(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

long long snapshot_time(const capture_snapshot& s, long long after) {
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
    for (int dst : {0, 1}) {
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
    for (long long v : found)
        if (v >= after) return v;
    return found.back();
}

bool known_zone(const std::string& zone) {
    std::string z = !zone.empty() && zone[0] == ':' ? zone.substr(1) : zone;
    if (z.empty() || z.find("..") != std::string::npos) return false;
    if (z == "UTC" || z == "GMT") return true;
    // A rule such as "CET-1CEST,M3.5.0,M10.5.0/3" carries its offset itself.
    const std::string name = z.substr(0, z.find(','));
    if (name.find_first_of("0123456789") != std::string::npos && name.find('/') == std::string::npos)
        return true;
    struct stat st;
    const std::string path = z[0] == '/' ? z : "/usr/share/zoneinfo/" + z;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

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

void openmetrics_writer::add(const point& p, long long time) {
    series_[p.measurement + "_" + p.field][openmetrics_labels(p.labels)].emplace_back(time, p.value);
}

bool openmetrics_writer::write(std::string& out, bool (*sink)(const std::string&)) const {
    for (const auto& [metric, sets] : series_) {
        if (sink && out.size() > (1 << 20)) {
            if (!sink(out)) return false;
            out.clear();
        }
        out += "# TYPE " + metric + " gauge\n";
        for (const auto& [labels, samples] : sets) {
            std::vector<std::pair<long long, double>> s = samples;
            std::stable_sort(s.begin(), s.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            long long last = -1;
            for (const auto& [t, v] : s) {
                // The same host's snapshot in two files: one sample.
                if (t == last) continue;
                last = t;
                out += metric;
                out += labels;
                out += ' ';
                number(out, v);
                out += ' ';
                integer(out, t);
                out += '\n';
            }
        }
    }
    out += "# EOF\n";
    return true;
}

void write_influx(const std::vector<point>& points, long long time, std::string& out) {
    // Lines by measurement and label set, in the order first seen.
    std::vector<std::pair<std::string, std::string>> lines;  // key, fields
    std::map<std::string, size_t> at;
    for (const point& p : points) {
        std::string key = escape_influx(p.measurement, true);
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
        number(fields, p.value);
    }
    for (const auto& [key, fields] : lines) {
        out += key;
        out += ' ';
        out += fields;
        out += ' ';
        integer(out, time);
        out += '\n';
    }
}

std::string host_of(const capture_file& cf, const options& o) {
    if (!o.host.empty()) return o.host;
    auto it = cf.aaa.find("host");
    if (it == cf.aaa.end() || it->second.empty()) return "";
    return it->second[0];
}

std::vector<timed_points> snapshot_points(const capture_file& cf, const std::string& host,
                                          snapshot_clock& clock) {
    std::map<int, std::vector<point>> by_snapshot;
    for (const auto& [tag, t] : cf.tags) {
        if (!exported_tag(tag)) continue;
        for (const capture_row& r : t.rows) row_points(tag, t, r, host, by_snapshot[r.snapshot]);
    }
    std::vector<timed_points> result;
    for (auto& [n, pts] : by_snapshot) {
        long long t = -1;
        auto known = clock.time_of.find(n);
        if (known != clock.time_of.end()) {
            t = known->second;  // rows that came after their snapshot was written
        } else {
            auto s = cf.snapshots.find(n);
            t = s == cf.snapshots.end() ? -1 : snapshot_time(s->second, clock.last_time);
            if (t >= 0) {
                auto [at, fresh] = clock.snapshot_at.emplace(t, n);
                if (!fresh) {
                    // Another snapshot already holds this second: a series
                    // has one sample per time, so this one cannot go out.
                    if (clock.clashes++ == 0) {
                        const capture_snapshot& z = s->second;
                        char when[64];
                        snprintf(when, sizeof when, "%02d:%02d:%02d", z.hour % 100,
                                 z.minute % 100, z.second % 100);
                        auto earlier = cf.snapshots.find(at->second);
                        clock.first_clash = z.tag + " (" + when + ", the second of " +
                                            (earlier == cf.snapshots.end() ? std::string("another")
                                                                           : earlier->second.tag) + ")";
                    }
                    clock.clash_values += static_cast<long>(pts.size());
                    continue;
                }
                clock.time_of.emplace(n, t);
            }
        }
        if (t < 0) {
            clock.untimed += static_cast<long>(pts.size());
            continue;
        }
        clock.last_time = t;
        result.push_back({t, std::move(pts)});
    }
    return result;
}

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

int export_files(const std::vector<std::string>& paths, const options& o, std::string& out,
                 std::string& why, bool (*sink)(const std::string&)) {
    auto pass_on = [&](size_t above) {
        if (!sink || out.size() <= above) return true;
        if (!sink(out)) {
            why = std::string("cannot write the output: ") + strerror(errno);
            return false;
        }
        out.clear();
        return true;
    };
    openmetrics_writer om;
    for (const std::string& path : paths) {
        capture_file cf;
        std::string err;
        if (read_capture_file(path, cf, err) != 0) {
            why = path + ": " + err;
            return -1;
        }
        std::string host = host_of(cf, o);
        if (host.empty()) {
            why = path + ": no AAA,host row; name the host with --host";
            return -1;
        }
        snapshot_clock clock;
        for (const timed_points& tp : snapshot_points(cf, host, clock)) {
            if (o.fmt == format::influx) {
                write_influx(tp.points, tp.time, out);
                if (!pass_on(1 << 20)) return -1;
            } else
                for (const point& p : tp.points) om.add(p, tp.time);
        }
        why += clock.notes(path);
    }
    if (o.fmt == format::openmetrics && !om.write(out, sink)) {
        why = std::string("cannot write the output: ") + strerror(errno);
        return -1;
    }
    return pass_on(0) ? 0 : -1;
}

}  // namespace vrix::exporter
