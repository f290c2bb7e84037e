#include "tools/report/data.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <unordered_set>

#include "capture/tags.h"

namespace vrix::report {

namespace {

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The tags the page draws (the catalogue's charted ones); rows of any other
// tag are not kept.
bool wanted(std::string_view t) {
    const tag_decl* d = find_tag(t);
    return d && d->charted;
}

// More columns than a real row has; beyond it a row is garbage, and would
// cost memory per field.
constexpr size_t widest = 4096;

struct loader : capture_visitor {
    capture_data& d;
    std::unordered_set<int> seen;
    int last = -1;
    // Where %CPU and the command sit in a TOP row (after pid and snapshot).
    size_t top_cpu = 0, top_comm = 10;
    std::unordered_map<std::string, size_t> top_index;  // "pid comm" -> top slot
    std::string key;

    explicit loader(capture_data& c) : d(c) {}

    void note(int snapshot) {
        if (snapshot == last) return;
        last = snapshot;
        seen.insert(snapshot);
    }
    void aaa(std::string_view name, const std::vector<std::string_view>& values) override {
        d.aaa[std::string(name)].assign(values.begin(), values.end());
    }
    void bbbp(const std::vector<std::string_view>& parts) override {
        d.bbbp.emplace_back(parts.begin(), parts.end());
    }
    void snapshot(const capture_snapshot& s) override {
        d.times[s.number] = s;
        note(s.number);
    }
    void header(std::string_view tag, const std::vector<std::string_view>& f) override {
        if (tag == "TOP") {
            // "TOP,+PID,Time,%CPU,...": the columns after Time are the values.
            for (size_t i = 2; i < f.size(); i++) {
                if (f[i] == "%CPU") top_cpu = i - 2;
                if (f[i] == "Command") top_comm = i - 2;
            }
            return;
        }
        if (!wanted(tag)) return;
        tag_rows& t = d.tags[std::string(tag)];
        if (t.blocks.empty()) t.blocks.emplace_back();
        size_t n = f.size() > 1 ? std::min(f.size(), widest + 1) - 1 : 0;
        // The same header again reads the rows alike: no new block.
        if (t.blocks.size() > 1) {
            const block& last = t.blocks.back();
            bool same = last.width() == n;
            for (size_t i = 0; same && i < n; i++) same = last.column(i) == f[i + 1];
            if (same) return;
        }
        block b;
        size_t text = 0;
        for (size_t i = 0; i < n; i++) text += f[i + 1].size();
        b.names.reserve(text);
        b.ends.reserve(n);
        for (size_t i = 0; i < n; i++) b.add_column(f[i + 1]);
        t.blocks.push_back(std::move(b));
    }
    void row(std::string_view tag, int snapshot, std::string_view k,
             const std::vector<std::string_view>& values) override {
        if (tag == "TOP") return top_row(snapshot, k, values);
        if (tag == "UARG") return uarg_row(snapshot, values);
        if (!k.empty() || !wanted(tag)) return;
        note(snapshot);
        tag_rows& t = d.tags[std::string(tag)];
        if (t.blocks.empty()) t.blocks.emplace_back();
        block& b = t.blocks.back();
        size_t rows = b.snapshots.size();
        b.snapshots.push_back(snapshot);
        // A row longer than any before it widens a block that has no header
        // yet; values past a header's columns have no name and are dropped.
        if (b.width() == 0 && b.cols.size() < values.size())
            b.cols.resize(std::min(values.size(), widest), std::vector<float>(rows, missing));
        else if (b.cols.size() < b.width())
            b.cols.resize(b.width());  // its first row
        for (size_t i = 0; i < b.cols.size(); i++)
            b.cols[i].push_back(i < values.size() ? number(values[i]) : missing);
    }
    void top_row(int snapshot, std::string_view pid, const std::vector<std::string_view>& v) {
        if (v.size() <= std::max(top_cpu, top_comm)) return;
        float cpu = number(v[top_cpu]);
        int p = 0;
        auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), p);
        if (ec != std::errc{} || end != pid.data() + pid.size() || std::isnan(cpu)) return;
        note(snapshot);
        // A pid used again by another program is another process.
        key.assign(pid);
        key += ' ';
        key += v[top_comm];
        auto [it, fresh] = top_index.try_emplace(key, d.top.size());
        if (fresh) {
            process pr;
            pr.pid = p;
            pr.comm = v[top_comm];
            d.top.push_back(std::move(pr));
        }
        process& pr = d.top[it->second];
        pr.cpu.emplace_back(snapshot, cpu);
        pr.sum += cpu;
        pr.peak = std::max(pr.peak, cpu);
    }
    void uarg_row(int snapshot, const std::vector<std::string_view>& v) {
        // pid, program, then the command line, which may hold commas
        if (v.size() < 3) return;
        int p = 0;
        auto [end, ec] = std::from_chars(v[0].data(), v[0].data() + v[0].size(), p);
        if (ec != std::errc{}) return;
        std::string cmd(v[2]);
        for (size_t i = 3; i < v.size(); i++) {
            cmd += ',';
            cmd += v[i];
        }
        d.uarg[p].push_back({snapshot, std::move(cmd)});
    }
    // A TOP row belongs to the latest UARG row of its pid at or before its
    // snapshot: a process whose pid had a new UARG row is another process
    // from there on. Done at the end, as a sorted file has its UARG rows last.
    void split_by_command_line() {
        for (auto& [pid, rows] : d.uarg)
            std::stable_sort(rows.begin(), rows.end(), [](const command_line& a, const command_line& b) {
                return a.snapshot < b.snapshot;
            });
        std::vector<process> split;
        for (process& pr : d.top) {
            auto u = d.uarg.find(pr.pid);
            if (u == d.uarg.end()) {
                split.push_back(std::move(pr));
                continue;
            }
            const std::vector<command_line>& rows = u->second;
            std::vector<std::pair<long, size_t>> made;  // UARG row index (-1: none) -> slot
            for (const auto& [snap, cpu] : pr.cpu) {
                auto after = std::upper_bound(rows.begin(), rows.end(), snap,
                                              [](int s, const command_line& c) { return s < c.snapshot; });
                long k = static_cast<long>(after - rows.begin()) - 1;
                auto m = std::find_if(made.begin(), made.end(), [&](const auto& x) { return x.first == k; });
                if (m == made.end()) {
                    process part;
                    part.pid = pr.pid;
                    part.comm = pr.comm;
                    if (k >= 0) part.args = rows[static_cast<size_t>(k)].text;
                    made.emplace_back(k, split.size());
                    split.push_back(std::move(part));
                    m = made.end() - 1;
                }
                process& to = split[m->second];
                to.cpu.emplace_back(snap, cpu);
                to.sum += cpu;
                to.peak = std::max(to.peak, cpu);
            }
        }
        d.top = std::move(split);
    }
    void finish() {
        split_by_command_line();
        d.snapshots.assign(seen.begin(), seen.end());
        std::sort(d.snapshots.begin(), d.snapshots.end());
        for (auto& [name, t] : d.tags) {
            // Rows seen before any header of their tag: the last header applies.
            if (t.blocks.size() > 1 && t.blocks[0].width() == 0) {
                t.blocks[0].names = t.blocks.back().names;
                t.blocks[0].ends = t.blocks.back().ends;
            }
            for (block& b : t.blocks) {
                b.ordinals.resize(b.snapshots.size());
                for (size_t r = 0; r < b.snapshots.size(); r++) b.ordinals[r] = d.ordinal(b.snapshots[r]);
                b.snapshots = {};
            }
        }
    }
};

int finish_load(loader& l, const capture_scan& s, int rc) {
    l.finish();
    l.d.truncated = s.truncated;
    return rc;
}

// "DISKBUSY" itself, "DISKBUSY1".."DISKBUSY15" and "DISKBUSYToo-Many-Disks".
bool split_of(std::string_view tag, std::string_view base) {
    if (!starts(tag, base)) return false;
    std::string_view rest = tag.substr(base.size());
    return rest.empty() || rest == "Too-Many-Disks" ||
           rest.find_first_not_of("0123456789") == rest.npos;
}

template <typename F>
void each_block(const capture_data& d, const std::string& tag, bool splits, F f) {
    if (!splits) {
        auto it = d.tags.find(tag);
        if (it != d.tags.end())
            for (const block& b : it->second.blocks) f(b);
        return;
    }
    // Split rows in order: the plain tag, then 1, 2, ... 15, then the rest.
    std::vector<std::pair<long, const tag_rows*>> parts;
    for (auto it = d.tags.lower_bound(tag); it != d.tags.end() && starts(it->first, tag); ++it) {
        if (!split_of(it->first, tag)) continue;
        std::string_view rest = std::string_view(it->first).substr(tag.size());
        long order = rest == "Too-Many-Disks" ? 1L << 40 : 0;
        if (!rest.empty() && order == 0)
            std::from_chars(rest.data(), rest.data() + rest.size(), order);
        parts.emplace_back(order, &it->second);
    }
    std::sort(parts.begin(), parts.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& p : parts)
        for (const block& b : p.second->blocks) f(b);
}

}  // namespace

float number(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return missing;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end != s.data() + s.size() || !std::isfinite(v)) return missing;
    if (ec == std::errc::result_out_of_range) return missing;
    return static_cast<float>(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

int capture_data::ordinal(int snapshot) const {
    auto it = std::lower_bound(snapshots.begin(), snapshots.end(), snapshot);
    if (it == snapshots.end() || *it != snapshot) return -1;
    return static_cast<int>(it - snapshots.begin());
}

std::string capture_data::aaa_value(const std::string& name, size_t i) const {
    auto it = aaa.find(name);
    if (it == aaa.end() || it->second.size() <= i) return "";
    return it->second[i];
}

int load_capture(const std::string& path, capture_data& d, std::string& why) {
    d = capture_data{};
    loader l(d);
    capture_scan s;
    int rc = scan_capture_file(path, l, s, why);
    return finish_load(l, s, rc);
}

int load_capture_text(std::string_view text, capture_data& d, std::string& why) {
    d = capture_data{};
    loader l(d);
    capture_scan s;
    int rc = scan_capture(text, l, s, why);
    return finish_load(l, s, rc);
}

std::vector<std::string> column_names(const capture_data& d, const std::string& tag,
                                      bool splits) {
    std::vector<std::string> names;
    std::unordered_set<std::string> have;
    each_block(d, tag, splits, [&](const block& b) {
        for (size_t i = 0; i < b.width(); i++) {
            std::string c(b.column(i));
            if (!c.empty() && have.insert(c).second) names.push_back(std::move(c));
        }
    });
    return names;
}

series column(const capture_data& d, const std::string& tag, const std::string& name,
              bool splits) {
    series s;
    s.name = name;
    s.v.assign(d.snapshots.size(), missing);
    // Not a structured binding: clang 14 cannot capture one in the lambda.
    auto placed = d.places.try_emplace(std::make_pair(tag, splits));
    auto at = placed.first;
    if (placed.second)
        each_block(d, tag, splits, [&](const block& b) {
            // A name twice in a header: its first column, as a search finds it.
            for (size_t c = 0; c < b.width() && c < b.cols.size(); c++) {
                std::vector<capture_data::place>& p = at->second[b.column(c)];
                if (p.empty() || p.back().b != &b) p.push_back({&b, c});
            }
        });
    auto found = at->second.find(name);
    if (found == at->second.end()) return s;
    for (const capture_data::place& p : found->second) {
        const block& b = *p.b;
        for (size_t r = 0; r < b.ordinals.size(); r++) {
            float v = b.cols[p.col][r];
            // A device gone (an empty field) or a value not available is no
            // point, and never hides a value another row gave the snapshot.
            if (b.ordinals[r] < 0 || std::isnan(v) || not_available(tag, name, v)) continue;
            s.v[static_cast<size_t>(b.ordinals[r])] = v;
        }
    }
    return s;
}


}  // namespace vrix::report
