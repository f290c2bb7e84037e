/*
 * Measures CPU, memory and I/O per cgroup v2 group, shows the figures in a panel, writes them as
 * capture rows and rebuilds them from a capture. A pass reads counters into st.now, with the
 * previous pass kept in st.before, then derives rates from the two into st.fig, which the panel
 * and the row writer share. A slower walk of the tree decides which groups are read and holds
 * their limits. A replay fills st.fig from capture rows instead, so one drawing routine serves
 * both. Separately, the memory limit that binds this process is worked out for a header note.
 */
#include "sections/cgroup.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "capture/schema.h"
#include "capture/series.h"
#include "capture/tags.h"
#include "model/arith.h"
#include "model/cache.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/jfs.h"
#include "sections/replay.h"

namespace vrix {

namespace {

WINDOW* padcgroup = nullptr;

// Limits change seldom: read on a walk of the tree, not every pass.
struct limits {
    // In bytes; -1 stands for "max" as well as for a file that could not be read. 0 is a real
    // limit.
    int64_t max = -1, high = -1;
};

// What the section keeps between passes. The reset assigns a fresh object in place, so the address
// of st.show in the section table stays good, while show itself goes back to 0 and the next read
// walks the tree.
struct cgroup_state {
    int show = 0;
    bool mounted = false;
    std::string mount;       // mount point as the table names it
    std::string mount_root;  // the cgroup the mount shows as its root ("/" on a host)
    // Paths are relative to the mount, without a leading slash. The same string is the key in lim,
    // the path of a reading and the name of a capture column.
    std::vector<std::string> dirs;   // below the mount, at most cgroup_depth levels
    std::vector<std::string> top;    // the first level's listing at the last walk
    std::unordered_map<std::string, limits> lim;
    int since_walk = 0;
    double walk_age = 0;  // seconds since the last walk
    bool walk_due = true;
    std::vector<cgroup_reading> now, before;
    bool read_psi = false;  // the wide panel shows the pressure
    cgroup_figures fig;
    device_columns cols;
    std::vector<value> values;
    tag_def row_def[4] = {make_def(tags::cgcpu), make_def(tags::cgmem), make_def(tags::cgread),
                          make_def(tags::cgwrite)};
    // A cache of its own for cgroup_memory_limit_mb(), which counts calls rather than passes and
    // does not depend on the walk.
    int limit_calls = 0;
    double limit_mb = -1;
};
cgroup_state st;

// Shared by every read_text() call to save allocations; the next read overwrites it, which is why
// the text is copied out at once.
std::vector<char> buf;

// The whole of a file under the root; false when it cannot be read.
bool read_text(const std::string& path, std::string& into) {
    // The copy ends at the first NUL in the buffer. On failure `into` keeps its old content, so
    // callers must look at the result before using it.
    if (read_file(root_path(path.c_str()), buf) < 0) return false;
    into = buf.data();
    return true;
}

std::string dir_of(const std::string& rel) { return rel.empty() ? st.mount : st.mount + "/" + rel; }

// Subdirectories of a directory under the root, sorted (readdir's order is the kernel's).
std::vector<std::string> subdirs(const std::string& path) {
    // A directory that cannot be opened gives an empty list, the same as one without children. The
    // sorted order lets two listings be compared with != and keeps the walk's order steady between
    // runs.
    std::vector<std::string> v;
    DIR* d = opendir(root_path(path.c_str()).c_str());
    if (!d) return v;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (e->d_type == DT_DIR) v.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(v.begin(), v.end());
    return v;
}

// The first cgroup2 mount of the mount table, as the filesystems section reads it.
bool find_mount(std::string& mount, std::string& mount_root) {
    // Tried in this order until one can be read. Only mountinfo tells which cgroup a mount shows
    // as its root; with the other two the root is taken to be "/".
    const char* const sources[] = {"/proc/self/mountinfo", "/proc/self/mounts", "/etc/mtab"};
    std::string text;
    bool mountinfo = false;
    for (const char* name : sources)
        if (read_text(name, text)) {
            // Comparing pointers is enough here, as `name` is a copy of one of the array's own
            // elements.
            mountinfo = name == sources[0];
            break;
        }
    for (const jfs& e : jfs_parse_table(text, mountinfo)) {
        if (e.type != "cgroup2") continue;
        mount = e.name;
        mount_root = "/";
        if (mountinfo) {
            // Its fourth field: the cgroup it shows as its root.
            size_t at = 0;
            while (at < text.size()) {
                size_t end = text.find('\n', at);
                if (end == std::string::npos) end = text.size();
                std::string_view line(text.data() + at, end - at);
                at = end + 1;
                if (line.find(" - cgroup2 ") == std::string_view::npos) continue;
                size_t a = 0;
                // Steps to the third space, so the fourth field lies between a and b and the mount
                // point follows b. In "36 35 0:30 /x /sys/fs/cgroup rw - cgroup2 ..." the root is
                // "/x" and the point "/sys/fs/cgroup".
                for (int f = 0; f < 3 && a != std::string_view::npos; f++) a = line.find(' ', a + 1);
                if (a == std::string_view::npos) continue;
                size_t b = line.find(' ', a + 1);
                std::string_view point = line.substr(b + 1, line.find(' ', b + 1) - b - 1);
                // Several cgroup2 mounts may be listed; the root must come from the line of the
                // mount already chosen.
                if (point != mount) continue;
                mount_root = std::string(line.substr(a + 1, b - a - 1));
                break;
            }
        }
        return true;
    }
    return false;
}

int64_t read_limit(const std::string& dir, const char* file) {
    std::string t;
    return read_text(dir + "/" + file, t) ? cgroup_limit_value(t) : -1;
}

// Rebuilds the list of groups and their limits from nothing. The mount must be found first,
// because dir_of() builds paths from st.mount. Without a mount the lists stay empty, and the
// passes that follow read nothing.
void walk() {
    st.walk_due = false;
    st.since_walk = 0;
    st.walk_age = 0;
    st.mounted = find_mount(st.mount, st.mount_root);
    st.dirs.clear();
    st.lim.clear();
    st.top.clear();
    if (!st.mounted) return;
    st.top = subdirs(st.mount);
    std::vector<std::string> level = st.top;
    // Goes level by level, so parents come before their children in st.dirs. "system.slice" is
    // pushed at depth 1 and "system.slice/sshd.service" at depth 2; at the deepest level the
    // children are not listed any more.
    for (int depth = 1; depth <= cgroup_depth && !level.empty(); depth++) {
        std::vector<std::string> next;
        for (const std::string& rel : level) {
            st.dirs.push_back(rel);
            if (depth < cgroup_depth)
                for (const std::string& c : subdirs(dir_of(rel))) next.push_back(rel + "/" + c);
        }
        level = std::move(next);
    }
    for (const std::string& rel : st.dirs)
        st.lim[rel] = {read_limit(dir_of(rel), "memory.max"), read_limit(dir_of(rel), "memory.high")};
}

// cpu.stat, memory.current, memory.events and io.stat; the pressure files
// only while the panel shows them. False: the cgroup is gone.
bool read_one(const std::string& rel, cgroup_reading& r) {
    std::string d = dir_of(rel), t;
    r.path = rel;
    // cpu.stat decides whether the group still exists. The other files may be absent, as when a
    // controller is not enabled for the group, and then their fields keep the values the reading
    // started with.
    if (!read_text(d + "/cpu.stat", t)) return false;
    r.usage_usec = cgroup_keyed(t, "usage_usec");
    r.user_usec = cgroup_keyed(t, "user_usec");
    r.system_usec = cgroup_keyed(t, "system_usec");
    r.nr_periods = cgroup_keyed(t, "nr_periods");
    r.nr_throttled = cgroup_keyed(t, "nr_throttled");
    r.throttled_usec = cgroup_keyed(t, "throttled_usec");
    if (read_text(d + "/memory.current", t)) r.memory_current = cgroup_limit_value(t);
    if (read_text(d + "/memory.events", t)) r.oom_kill = cgroup_keyed(t, "oom_kill");
    if (read_text(d + "/io.stat", t)) cgroup_io_sum(t, r);
    // Limits come from the last walk, so a changed limit shows up after the next one.
    auto l = st.lim.find(rel);
    if (l != st.lim.end()) {
        r.memory_max = l->second.max;
        r.memory_high = l->second.high;
    }
    if (st.read_psi) {
        if (read_text(d + "/cpu.pressure", t)) r.psi_cpu = cgroup_some_avg10(t);
        if (read_text(d + "/memory.pressure", t)) r.psi_memory = cgroup_some_avg10(t);
        if (read_text(d + "/io.pressure", t)) r.psi_io = cgroup_some_avg10(t);
    }
    return true;
}

void cgroup_read() {
    // One listing per pass catches groups that come or go at the first level. A change deeper down
    // waits for the periodic walk, or for a failed read if a known group has gone.
    if (st.mounted && !st.walk_due && subdirs(st.mount) != st.top) st.walk_due = true;
    // A long interval walks every pass: a capture at 300 s would otherwise
    // see a new service 50 minutes late.
    st.walk_age += g.elapsed > 0 ? g.elapsed : 0;
    // The walk must precede the reads below, which follow st.dirs. It also resets both counters,
    // so it does not matter that ++st.since_walk is skipped when a walk is already due.
    if (st.walk_due || ++st.since_walk >= cgroup_rescan_passes || st.walk_age >= cgroup_rescan_seconds)
        walk();
    // Swapping keeps the last readings without copying them; what was in `before` is then cleared
    // and refilled.
    std::swap(st.before, st.now);
    st.now.clear();
    for (const std::string& rel : st.dirs) {
        cgroup_reading r;
        if (read_one(rel, r))
            st.now.push_back(std::move(r));
        else
            st.walk_due = true;  // gone: the next pass walks the tree again
    }
}

// Busiest first; one without a rate after every one with.
void busiest_first() {
    // Groups with equal CPU, and those without a rate, fall back to the path, so idle rows do not
    // change places from one pass to the next.
    std::stable_sort(st.fig.rows.begin(), st.fig.rows.end(),
                     [](const cgroup_row& a, const cgroup_row& b) {
                         if (a.rated != b.rated) return a.rated;
                         if (a.cpu != b.cpu) return a.cpu > b.cpu;
                         return a.path < b.path;
                     });
}

void cgroup_derive() {
    // The keys are views into the paths held by st.before, which must not change while the map is
    // in use.
    std::unordered_map<std::string_view, const cgroup_reading*> old;
    for (const cgroup_reading& r : st.before) old[r.path] = &r;
    st.fig.mounted = st.mounted;
    st.fig.mount = st.mount;
    st.fig.rows.clear();
    for (const cgroup_reading& r : st.now) {
        // Matched by path, not by position, since a walk may add or drop groups between two
        // passes. A group not seen before gets a null partner and hence no rates yet.
        auto it = old.find(r.path);
        st.fig.rows.push_back(cgroup_figure(r, it == old.end() ? nullptr : it->second, g.elapsed));
    }
    busiest_first();
}

// "system.slice/sshd.service" in `w` characters: its end when longer.
std::string fit(const std::string& s, size_t w) {
    if (s.size() <= w) return s;
    // The end tells more than the slice it lies in. At w = 18, "system.slice/sshd.service" (25
    // characters) becomes "<lice/sshd.service": the mark and the last 17.
    return "<" + s.substr(s.size() - (w - 1));
}

// A figure in its column's width: without decimals when they do not fit.
std::string num(bool known, double v, const char* f, int width = 5) {
    if (!known) return "-";
    char b[48];
    snprintf(b, sizeof b, f, v);
    // With "%.1f" and width 5, 123.4 stays as it is, while 1234.6 would take six characters and
    // becomes "1235". A number still too wide is printed in full rather than cut.
    if (static_cast<int>(strlen(b)) > width) snprintf(b, sizeof b, "%.0f", v);
    return b;
}

void cgroup_draw() {
    title_bar(padcgroup, "Control Groups");
    if (!st.fig.mounted) {
        mvwprintw(padcgroup, 1, 0, "No cgroup v2 mount in the mount table");
        place_pad(padcgroup, 2);
        return;
    }
    bool wide = panel_width() >= 120;
    // Set here but used by read_one(), so the pressure files are first read in the pass after a
    // wide panel has been drawn, and no longer once it is narrow.
    st.read_psi = wide;
    int w = wide ? 34 : 18;
    mvwprintw(padcgroup, 1, 0, "%-*s %6s %5s %5s %4s %6s %6s %4s %7s %7s", w, "Cgroup", "CPU%",
              "Usr%", "Sys%", "Thr%", "MemMB", "Limit", "OOM", "RdKB/s", "WrKB/s");
    if (wide)
        wprintw(padcgroup, " %7s %6s %6s %6s", "IO/s", "PSIcpu", "PSImem", "PSIio");
    int row = 2;
    if (st.fig.replayed) {
        // The rows carry CPU, memory and the byte rates only.
        mvwprintw(padcgroup, row++, 0, "Usr/Sys, throttling, limit, OOM, IO/s: %s", not_captured_text);
    }
    // Rows stop short of the pad's last line, so `row` stays inside the pad however many groups
    // there are; the least busy ones are the ones left out.
    const int last = getmaxy(padcgroup) - 1;
    for (const cgroup_row& r : st.fig.rows) {
        if (row >= last) break;
        std::string oom = r.oom_total < 0 ? "-" : std::to_string(r.oom_total);
        if (r.oom_new > 0) oom += "!";  // killed in this pass
        // Unknown figures print as "-", but a live group without a limit prints "max". The strings
        // from num() and fit() are temporaries that live until the call ends, so their c_str() may
        // be passed here but not stored.
        mvwprintw(padcgroup, row, 0, "%-*s %6s %5s %5s %4s %6s %6s %4s %7s %7s", w,
                  fit(r.path, static_cast<size_t>(w)).c_str(), num(r.rated, r.cpu, "%.1f", 6).c_str(),
                  num(r.rated && r.user >= 0, r.user, "%.1f").c_str(),
                  num(r.rated && r.sys >= 0, r.sys, "%.1f").c_str(),
                  num(r.rated && r.throttled_pct >= 0, r.throttled_pct, "%.0f").c_str(),
                  num(r.memory_mb >= 0, r.memory_mb, "%.0f", 6).c_str(),
                  st.fig.replayed    ? "-"
                  : r.limit_mb < 0 ? "max"
                                   : num(true, r.limit_mb, "%.0f", 6).c_str(),
                  oom.c_str(), num(r.io_known && r.read_kbs >= 0, r.read_kbs, "%.1f", 7).c_str(),
                  num(r.io_known && r.write_kbs >= 0, r.write_kbs, "%.1f", 7).c_str());
        if (wide)
            wprintw(padcgroup, " %7s %6s %6s %6s", num(r.io_known && r.ios >= 0, r.ios, "%.1f", 7).c_str(),
                    num(r.psi_cpu >= 0, r.psi_cpu, "%.2f", 6).c_str(),
                    num(r.psi_memory >= 0, r.psi_memory, "%.2f", 6).c_str(),
                    num(r.psi_io >= 0, r.psi_io, "%.2f", 6).c_str());
        row++;
    }
    if (st.fig.rows.empty()) mvwprintw(padcgroup, row++, 0, "No cgroups below %s", st.mount.c_str());
    place_pad(padcgroup, row);
}

const tag_decl* const cgroup_tags[] = {&tags::cgcpu, &tags::cgmem, &tags::cgread, &tags::cgwrite};

// The header rows over every cgroup the run has given a column.
void write_headers() {
    // The texts are gathered in full before pointers to them are taken, and they outlive the
    // header calls; growing the vector later could move them.
    std::vector<std::string> names;
    for (size_t k = 0; k < st.cols.size(); k++) names.push_back(field_text(st.cols.name(k)));
    for (const tag_decl* d : cgroup_tags) {
        tag_def t = make_def(*d);
        for (const std::string& n : names) t.columns.push_back({n.c_str()});
        out().header(t, g.hostname.c_str());
    }
    st.cols.header_written();
}

// In the order of the walk, so a run's columns do not hang on who was busy first.
void add_columns() {
    for (const cgroup_reading& r : st.now) st.cols.column(r.path);
}

void cgroup_rows() {
    // Must come before the header check, so that a group first seen in this pass is registered
    // before it is asked whether a header is due.
    add_columns();
    if (st.cols.size() == 0) return;  // no cgroup2 mount: no rows at all
    if (st.cols.header_due()) write_headers();
    // Turns the busiest-first rows back into column order. The pointers go into st.fig.rows, which
    // must not change before the loop below is done.
    std::vector<const cgroup_row*> by_column(st.cols.size(), nullptr);
    for (const cgroup_row& r : st.fig.rows) {
        int c = st.cols.find(r.path);
        if (c >= 0) by_column[static_cast<size_t>(c)] = &r;
    }
    size_t n = st.cols.in_row();
    for (int t = 0; t < 4; t++) {
        tag_def& def = st.row_def[t];
        // The names stand in the header rows; here blank columns just bring the definition to n
        // entries, and it is rebuilt only when that number changes.
        if (def.columns.size() != n) def.columns.assign(n, column{""});
        st.values.clear();
        for (size_t k = 0; k < n; k++) {
            const cgroup_row* r = by_column[k];
            if (!r) {
                // A column whose group has gone still takes its place with a missing value,
                // otherwise the values after it would slide under the wrong names.
                st.values.push_back(value::missing());  // gone
                continue;
            }
            switch (t) {
                case 0: st.values.push_back(r->rated ? value(r->cpu) : value::missing()); break;
                case 1:
                    st.values.push_back(r->memory_mb >= 0 ? value(r->memory_mb) : value::missing());
                    break;
                case 2: st.values.push_back(r->io_known ? value(r->read_kbs) : value::missing()); break;
                default: st.values.push_back(r->io_known ? value(r->write_kbs) : value::missing());
            }
        }
        out().row(def, st.values);
    }
}

// A pass ahead of the timed ones, so that the first headers can name the groups already there.
// With st.now emptied, the next pass finds no earlier reading and leaves its rates missing.
void cgroup_header_rows() {
    cgroup_read();
    cgroup_derive();
    add_columns();
    if (st.cols.size() > 0) write_headers();
    // Taken before the start's pause, not when pass 1's elapsed seconds
    // begin: no rate is made from it.
    st.now.clear();
}

const section_pad cgroup_pads[] = {{&padcgroup, 256, 200, "Control Groups"}};
const char* const cgroup_help[] = {"\ta   = Control Groups (cgroup v2): CPU, memory, I/O per cgroup"};
const panel_words cgroup_words[] = {{3, 40, "a = Control Groups"}};

}  // namespace

int64_t cgroup_limit_value(const std::string& text) {
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t') s++;
    // "max" and text without a number both give -1, so callers cannot tell "no limit" from "not
    // readable". memory.current goes through here too.
    if (strncmp(s, "max", 3) == 0) return -1;
    const char* end = nullptr;
    long long v = parse_ll(s, &end);
    if (end == s || v < 0) return -1;
    return v;
}

int64_t cgroup_keyed(const std::string& text, const char* key) {
    size_t n = strlen(key), at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // The key must start the line and be followed by a space: "oom_kill" matches neither "oom
        // 3" nor "oom_kill_x 1". The length test comes first and keeps text[at + n] within the
        // line.
        if (end - at > n && text.compare(at, n, key) == 0 && text[at + n] == ' ') {
            const char* s = text.c_str() + at + n + 1;
            const char* stop = nullptr;
            long long v = parse_ll(s, &stop);
            return stop == s || v < 0 ? -1 : v;
        }
        at = end + 1;
    }
    return -1;
}

void cgroup_io_sum(const std::string& text, cgroup_reading& r) {
    int64_t* const sums[] = {&r.rbytes, &r.wbytes, &r.rios, &r.wios};
    const char* const keys[] = {"rbytes=", "wbytes=", "rios=", "wios="};
    // Zeroed before parsing, so a readable io.stat without lines means no I/O, unlike a file that
    // could not be read, which never gets here.
    for (int64_t* s : sums) *s = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        for (int k = 0; k < 4; k++) {
            // The space in front makes the key match a whole word. From "8:0 rbytes=4096 wbytes=0
            // rios=1 wios=0" and "8:16 rbytes=1024 ..." rbytes adds up to 5120.
            size_t p = line.find(std::string(" ") + keys[k]);
            if (p == std::string::npos) continue;
            long long v = parse_ll(line.c_str() + p + 1 + strlen(keys[k]));
            // Added as unsigned, because signed overflow would be undefined; an unsigned sum wraps
            // instead.
            if (v > 0) *sums[k] = static_cast<int64_t>(static_cast<uint64_t>(*sums[k]) + static_cast<uint64_t>(v));
        }
    }
}

double cgroup_some_avg10(const std::string& text) {
    if (text.compare(0, 5, "some ") != 0) return -1;
    size_t p = text.find("avg10=");
    size_t nl = text.find('\n');
    // The match must lie on the first line, or the figure of the "full" line would pass for the
    // "some" one.
    if (p == std::string::npos || (nl != std::string::npos && p > nl)) return -1;
    char* end = nullptr;
    double v = strtod(text.c_str() + p + 6, &end);
    // Written as !(v >= 0) so that a NaN is refused as well. A percentage outside 0 to 100 counts
    // as unknown.
    if (end == text.c_str() + p + 6 || !(v >= 0) || v > 100) return -1;
    return v;
}

// Levels such as memory and limit need the present reading alone; rates also need `b` and a
// positive elapsed time. What cannot be worked out keeps the row's initial value.
cgroup_row cgroup_figure(const cgroup_reading& now, const cgroup_reading* b, double elapsed) {
    cgroup_row r;
    r.path = now.path;
    auto both = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0; };
    auto rise = [](int64_t x, int64_t y) {
        return static_cast<double>(counter_rise(static_cast<uint64_t>(x), static_cast<uint64_t>(y)));
    };
    bool timed = b && elapsed > 0;
    r.rated = timed && both(now.usage_usec, b->usage_usec);
    if (r.rated) {
        double us = elapsed * 1e6;
        // Percent of one CPU: a rise of 1500000 us over 2 s gives 75, and a group busy on several
        // CPUs goes above 100.
        r.cpu = rise(now.usage_usec, b->usage_usec) / us * 100.0;
        if (both(now.user_usec, b->user_usec)) r.user = rise(now.user_usec, b->user_usec) / us * 100.0;
        if (both(now.system_usec, b->system_usec))
            r.sys = rise(now.system_usec, b->system_usec) / us * 100.0;
    }
    if (timed && both(now.nr_periods, b->nr_periods) && both(now.nr_throttled, b->nr_throttled)) {
        double periods = rise(now.nr_periods, b->nr_periods);
        double thr = rise(now.nr_throttled, b->nr_throttled);
        r.throttled_new = clamp_cast<long long>(thr);
        // Share of the scheduling periods in which the group was held back: 5 of 20 gives 25.
        // Without a new period there is nothing to divide by.
        if (periods > 0) r.throttled_pct = std::min(100.0, thr / periods * 100.0);
    }
    if (timed && both(now.throttled_usec, b->throttled_usec))
        r.throttled_ms = rise(now.throttled_usec, b->throttled_usec) / 1000.0 / elapsed;
    if (now.memory_current >= 0) r.memory_mb = static_cast<double>(now.memory_current) / 1048576.0;
    int64_t lim = now.memory_max;
    // The lower of the two limits is shown, and -1 must not win as the smaller number: max = -1
    // with high = 268435456 gives 256 MB.
    if (now.memory_high >= 0 && (lim < 0 || now.memory_high < lim)) lim = now.memory_high;
    if (lim >= 0) r.limit_mb = static_cast<double>(lim) / 1048576.0;
    r.oom_total = now.oom_kill;
    // A count, not a rate, so it needs an earlier reading but no elapsed time.
    if (b && both(now.oom_kill, b->oom_kill))
        r.oom_new = clamp_cast<long long>(rise(now.oom_kill, b->oom_kill));
    // rbytes speaks for the four I/O counters, as cgroup_io_sum() sets them together.
    r.io_known = timed && both(now.rbytes, b->rbytes);
    if (r.io_known) {
        r.read_kbs = rise(now.rbytes, b->rbytes) / 1024.0 / elapsed;
        r.write_kbs = rise(now.wbytes, b->wbytes) / 1024.0 / elapsed;
        r.ios = (rise(now.rios, b->rios) + rise(now.wios, b->wios)) / elapsed;
    }
    r.psi_cpu = now.psi_cpu;
    r.psi_memory = now.psi_memory;
    r.psi_io = now.psi_io;
    return r;
}

std::string cgroup_path_of(const char* text) {
    if (!text) return "";
    std::string_view s(text);
    size_t at = 0;
    while (at < s.size()) {
        size_t end = s.find('\n', at);
        if (end == std::string_view::npos) end = s.size();
        std::string_view line = s.substr(at, end - at);
        // The line starting "0::" is the cgroup v2 entry; lines such as "4:memory:/x" belong to v1
        // hierarchies and are passed over. "0::/a/b" gives "/a/b".
        if (line.substr(0, 3) == "0::") return std::string(line.substr(3));
        at = end + 1;
    }
    return "";
}

void cgroup_header_note() {
    double limit = cgroup_memory_limit_mb();
    if (limit < 0) return;
    proc_read(P_MEMINFO);
    const proc_file& f = proc[P_MEMINFO];
    long long kb = -1;
    for (int i = 0; i < f.lines; i++)
        if (strncmp(f.line[i], "MemTotal:", 9) == 0) kb = atoll(f.line[i] + 9);
    // A limit at or above the machine's memory restricts nothing and gets no note. With MemTotal
    // 16384000 kB (16000 MB), a limit of 512 MB is noted and one of 16000 MB is not.
    if (kb <= 0 || limit >= static_cast<double>(kb) / 1024.0) return;
    char note[64];
    snprintf(note, sizeof note, "Container memory limit=%.0fMB", limit);
    header_note(note);
}

double cgroup_memory_limit_mb() {
    if (!g.replay_file.empty()) return -1;  // the file's machine, not this one
    // The first call does the work and later ones reuse its result until cgroup_rescan_passes
    // calls have gone by. The -1 set next is stored before the early returns, so a failure is
    // remembered just as long.
    if (st.limit_calls++ % cgroup_rescan_passes != 0) return st.limit_mb;
    st.limit_mb = -1;
    std::string mount, root, text;
    if (!find_mount(mount, root) || !read_text("/proc/self/cgroup", text)) return -1;
    std::string path = cgroup_path_of(text.c_str());
    if (path.empty() || path[0] != '/') return -1;
    if (root != "/") {
        // The mount shows a cgroup below the root: ours must lie under it.
        if (path.compare(0, root.size(), root) != 0 ||
            (path.size() > root.size() && path[root.size()] != '/'))
            return -1;
        // With root "/docker/ab", the path "/docker/ab/app" becomes "/app" and the root itself
        // becomes empty, meaning the mount. "/docker/abc" was refused above, since no slash
        // follows the prefix.
        path = path.substr(root.size());
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    int64_t lowest = -1;
    // Climbs from our group to the mount, because a limit on a parent binds its children too. For
    // "/a/b" it looks at /a/b, /a and the mount itself, and keeps the lowest limit found.
    for (;;) {
        std::string dir = path == "/" || path.empty() ? mount : mount + path;
        for (const char* f : {"memory.max", "memory.high"}) {
            int64_t v = read_limit(dir, f);
            if (v >= 0 && (lowest < 0 || v < lowest)) lowest = v;
        }
        if (path == "/" || path.empty()) break;
        size_t cut = path.rfind('/');
        path = cut == 0 ? "/" : path.substr(0, cut);
    }
    if (lowest >= 0) st.limit_mb = static_cast<double>(lowest) / 1048576.0;
    return st.limit_mb;
}

const cgroup_figures& cgroup_derived() { return st.fig; }

const char* cgroup_replay(const capture_file& snap, bool) {
    static const std::string tag_names[] = {"CGCPU", "CGMEM", "CGREAD", "CGWRITE"};
    const capture_row* rows[4];
    bool any = false;
    // |= does not stop early as || would, so all four entries of `rows` are filled, with null
    // where a tag has no row.
    for (int t = 0; t < 4; t++) any |= (rows[t] = first_row(snap, tag_names[t])) != nullptr;
    if (!any) return "";
    // The cgroups in the order their columns came: a later header adds them at the end.
    std::vector<std::string> names;
    for (int t = 0; t < 4; t++) {
        if (!rows[t]) continue;
        const std::vector<std::string>* cols = snap.tags.at(tag_names[t]).columns_of(*rows[t]);
        if (!cols) continue;
        for (const std::string& c : *cols)
            if (std::find(names.begin(), names.end(), c) == names.end()) names.push_back(c);
    }
    st.fig = cgroup_figures{};
    st.fig.mounted = true;
    st.fig.replayed = true;
    // An empty field is no value, shown "-"; what the rows do not carry stays unknown.
    auto get = [&](int t, const std::string& name, double& v) {
        return rows[t] && replay_value(snap, tag_names[t], *rows[t], name, v);
    };
    for (const std::string& name : names) {
        cgroup_row r;
        r.path = name;
        // Set to -1 so that the panel prints "-" for figures the capture rows do not carry.
        r.user = r.sys = -1;
        r.ios = -1;
        r.rated = get(0, name, r.cpu);
        if (!r.rated) r.cpu = 0;
        if (!get(1, name, r.memory_mb)) r.memory_mb = -1;
        if (!get(2, name, r.read_kbs)) r.read_kbs = -1;
        if (!get(3, name, r.write_kbs)) r.write_kbs = -1;
        // One of the two rates is enough; the panel checks each for -1 again before printing it.
        r.io_known = r.read_kbs >= 0 || r.write_kbs >= 0;
        st.fig.rows.push_back(std::move(r));
    }
    busiest_first();
    return nullptr;
}

// The hooks share `st`. Reading has to come before deriving, and deriving before drawing or
// writing rows, as each step takes what the one before it left there.
const section cgroup_section = {
    .name = "cgroup",
    .enabled = [] { return st.show != 0; },
    .read = cgroup_read,
    .derive = cgroup_derive,
    .draw = cgroup_draw,
    .rows = cgroup_rows,
    .header_rank = 14,  // after the pressure stall header
    .header_rows = cgroup_header_rows,
    .reset = [] { st = cgroup_state{}; },
    .show = &st.show,
    .capture_show = 1,
    .keys = "a",
    .pads = cgroup_pads,
    .rates = true,
    .help_rank = 14,
    .help_lines = cgroup_help,
    .panel_help = cgroup_words,
    .tags = cgroup_tags,
    .replay = cgroup_replay,
    .panel_title = "Control Groups",
};

}  // namespace vrix
