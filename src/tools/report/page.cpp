/*
 * Turns a loaded capture into one HTML page held in a single string. build_page writes the head
 * and summary table, then runs one function per section, and a heading appears only when its
 * section wrote something. The sections pull series out of the capture by catalogue tag, fold them
 * with combine, sum_of or busiest, and hand them to draw_chart or draw_heat_map, which append to
 * the same string. A series holds one float per snapshot ordinal, so series line up by index, with
 * NaN for no value. Lookups through column() fill a cache of block pointers inside the capture, so
 * its tags must stay unchanged while the page is built.
 */
#include "tools/report/page.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "capture/tags.h"
#include "tools/report/chart.h"

namespace vrix::report {

namespace {

// The classes h0 to h10 are coloured twice: as fill or stroke for SVG shapes and as background for
// the i swatches of a legend. A colour changed in one place must change in the other, or the
// legend no longer matches the drawing.
const char* const style =
    "body{font:14px/1.4 sans-serif;margin:16px 24px;color:#222;background:#fff}"
    "h1{font-size:22px;margin:0 0 8px}h2{font-size:18px;margin:28px 0 8px;border-bottom:1px solid #ccc}"
    "table.meta td{padding:1px 12px 1px 0}table.meta td:first-child{color:#666}"
    "figure.chart{margin:12px 0 20px}figcaption{font-weight:bold}.units{font-weight:normal;color:#666}"
    ".note{margin:2px 0;color:#555}.legend span{margin-right:14px;white-space:nowrap}"
    ".legend i{display:inline-block;width:10px;height:10px;margin-right:4px;vertical-align:middle}"
    "svg text{font:11px sans-serif;fill:#444}.axis line{stroke:#e4e4e4}"
    "svg path{stroke-width:1.3;stroke-linejoin:round}.hover rect{fill:transparent}"
    ".hover rect:hover{fill:rgba(0,0,0,0.06)}"
    "table.top{border-collapse:collapse}table.top td,table.top th{border-bottom:1px solid #eee;"
    "padding:2px 8px;text-align:right}table.top td.l,table.top th.l{text-align:left}"
    "pre{font-size:12px;background:#f6f6f6;padding:8px;overflow:auto;max-height:600px}"
    ".warn{color:#a00}"
    "svg.plot{display:block;width:100%;height:auto}"
    ".h0{fill:#d9d9d9}i.h0{background:#d9d9d9}"
    ".h1{stroke:#fff5eb}.h2{stroke:#fee6ce}.h3{stroke:#fdd0a2}.h4{stroke:#fdae6b}.h5{stroke:#fd8d3c}"
    ".h6{stroke:#f16913}.h7{stroke:#d94801}.h8{stroke:#a63603}.h9{stroke:#7f2704}.h10{stroke:#4a1502}"
    "svg path[class]{stroke-width:1;fill:none}"
    "i.h1{background:#fff5eb}i.h2{background:#fee6ce}i.h3{background:#fdd0a2}i.h4{background:#fdae6b}"
    "i.h5{background:#fd8d3c}i.h6{background:#f16913}i.h7{background:#d94801}i.h8{background:#a63603}"
    "i.h9{background:#7f2704}i.h10{background:#4a1502}";

// Also the length of each series column() returns: valid ordinals run from 0 to count - 1.
size_t count(const capture_data& d) { return d.snapshots.size(); }

// Tags, columns and their units are the catalogue's; the page only says
// which it draws together.
bool has(const capture_data& d, const tag_decl& t) { return d.tags.count(t.tag) > 0; }

// Reads the plain tag without its split rows. A column the capture lacks is no error: the series
// comes back full length with each value missing.
series col(const capture_data& d, const tag_decl& t, const char* c) { return column(d, t.tag, c); }

// Gives an empty string when the catalogue declares no such column, so a chart then simply has no
// unit.
std::string units(const tag_decl& t, const char* c) {
    const tag_column* k = find_column(t, c);
    return k ? unit_text(k->u) : "";
}

// "-read-KB/s" of the declared "IF-read-KB/s".
std::string kind(const tag_decl& t, size_t k) { return std::string(t.columns[k].name).substr(2); }

// Sums in double, kept to what a float holds: values near the float's limit
// must not add up to infinity.
float bounded(double v) {
    // The clamp comes before the cast because converting a double outside the float range is
    // undefined. A sum of 6e38 becomes about 3.4e38, and a NaN passes through unchanged.
    return static_cast<float>(std::clamp(v, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

// Computes a + sign * b per snapshot, so sign 1 adds and -1 subtracts: 100 and 30 with -1 give 70.
// Where either side is missing the result is missing too, which leaves a gap instead of a wrong
// total. The loop follows the length of a, so b must be at least as long.
series combine(std::string name, const series& a, const series& b, float sign) {
    series s{std::move(name), a.v};
    for (size_t i = 0; i < s.v.size(); i++)
        s.v[i] = std::isnan(a.v[i]) || std::isnan(b.v[i])
                     ? missing
                     : bounded(static_cast<double>(a.v[i]) + static_cast<double>(sign) * b.v[i]);
    return s;
}

// Unlike combine, a missing part is skipped: 5, missing and 7 add up to 12. A snapshot stays
// missing only when no part has a value there, which the any flags record, as a sum of 0 could
// also be a real reading. Each part must hold at least n values; no parts at all give a series of
// missing values.
series sum_of(std::string name, const std::vector<series>& parts, size_t n) {
    std::vector<double> sum(n, 0);
    std::vector<bool> any(n, false);
    for (const series& p : parts)
        for (size_t i = 0; i < n; i++)
            if (!std::isnan(p.v[i])) sum[i] += p.v[i], any[i] = true;
    series s{std::move(name), std::vector<float>(n, missing)};
    for (size_t i = 0; i < n; i++)
        if (any[i]) s.v[i] = bounded(sum[i]);
    return s;
}

// Averages over the values present, not over all snapshots: a disk seen in two of ten snapshots
// with 50 and 70 has a mean of 60, not 12. A series without values gives 0 and so ranks with the
// idle ones.
double mean(const series& s) {
    double sum = 0;
    size_t n = 0;
    for (float v : s.v)
        if (!std::isnan(v)) sum += v, n++;
    return n ? sum / n : 0;
}

// A series with no values at all also counts as zero, so a column absent from the capture is
// treated like an idle one.
bool all_zero(const series& s) {
    for (float v : s.v)
        if (!std::isnan(v) && v != 0) return false;
    return true;
}

// snprintf cuts a text longer than the buffer instead of running past it; the largest float needs
// 39 digits before the point, so it fits.
std::string fixed(double v, int decimals) {
    char b[64];
    snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// Leaves the body element open: build_page writes the closing tags on both of its ways out.
void header(std::string& out, const capture_data& d, const page_options& o) {
    std::string host = d.aaa_value("host"), run = d.aaa_value("runname");
    std::string title = o.title.empty() ? "vrix report: " + host + " " + d.aaa_value("date") : o.title;
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
           escape(title) + "</title><style>" + style + "</style></head><body>\n<h1>" +
           escape(title) + "</h1>\n<table class=\"meta\">";
    // An empty value drops the whole row, so the calls below need not test whether the capture has
    // the field. The value is escaped because it is text from the capture or the command line; the
    // name is a literal and goes in as it is.
    auto row = [&](const char* name, const std::string& value) {
        if (!value.empty())
            out += std::string("<tr><td>") + name + "</td><td>" + escape(value) + "</td></tr>";
    };
    row("Host", host);
    row("Run name", run);
    std::string when = d.aaa_value("date");
    std::string t = d.aaa_value("time");
    if (!t.empty()) when += " " + t;
    row("Started", when);
    std::string iv = d.aaa_value("interval");
    row("Interval", iv.empty() ? "" : iv + " s");
    std::string planned = d.aaa_value("snapshots");
    // With 120 snapshots read and a planned count of 288 this shows "120 of 288 planned". The
    // first number is what was found in the rows, not what the capture announced.
    row("Snapshots", std::to_string(count(d)) + (planned.empty() ? "" : " of " + planned + " planned"));
    // time_label is given ordinals here, not snapshot numbers. Without the test, count - 1 on an
    // empty capture would wrap around to a huge index.
    if (!d.snapshots.empty()) {
        row("First", time_label(d, 0));
        row("Last", time_label(d, count(d) - 1));
    }
    // Index 1 is the second value of the field; the first is used when there is no second.
    std::string cpus = d.aaa_value("cpus", 1);
    if (cpus.empty()) cpus = d.aaa_value("cpus");
    row("CPUs", cpus);
    auto os = d.aaa.find("OS");
    if (os != d.aaa.end()) {
        // The field may hold several values, which are joined with blanks into one row.
        std::string s;
        for (const std::string& f : os->second) s += (s.empty() ? "" : " ") + f;
        row("OS", s);
    }
    row("Command", d.aaa_value("command"));
    row("Version", d.aaa_value("version"));
    row("Capture file", o.source);
    out += "</table>\n";
    if (d.truncated)
        out += "<p class=\"warn\">The file ends in a cut row: the last snapshot is shown up to its last complete row.</p>\n";
    if (!d.bbbp.empty()) {
        out += "<details><summary>System details (" + std::to_string(d.bbbp.size()) +
               " records)</summary><pre>";
        for (const auto& b : d.bbbp) {
            // A record of two fields starts a titled block, and a longer one adds its third field
            // as a line under it. Shorter records print nothing, though the count in the summary
            // includes them.
            if (b.size() == 2) out += "\n== " + escape(b[1]) + "\n";
            else if (b.size() >= 3) out += escape(b[2]) + "\n";
        }
        out += "</pre></details>\n";
    }
}

void cpu(std::string& out, const capture_data& d) {
    const tag_decl& all = tags::cpu_all;
    if (has(d, all)) {
        chart c{"cpu_all", "CPU total", units(all, "User%"), {}, true, 100, ""};
        for (const char* name : {"User%", "Sys%", "Wait%"}) c.lines.push_back(col(d, all, name));
        series n = col(d, all, "CPUs");
        // The bounds start inverted, so a column without values leaves hi below lo and no note is
        // written. Counts of 4, 4 and 8 give "CPUs: 4 to 8".
        float lo = INFINITY, hi = -INFINITY;
        for (float v : n.v)
            if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
        if (hi >= lo)
            c.note = lo == hi ? "CPUs: " + fixed(lo, 0) : "CPUs: " + fixed(lo, 0) + " to " + fixed(hi, 0);
        draw_chart(out, d, c);
    }
    heat_map h{"cpu_each", "Busy per CPU (User + Sys)", units(tags::cpu_each, "User%"), {}, ""};
    // Each CPU has a tag of its own, and find_tag answers with the shared declaration for them, so
    // comparing addresses picks them out. has() would not do, as it looks for the declaration's
    // own tag name.
    for (const auto& [tag, rows] : d.tags) {
        if (find_tag(tag) != &tags::cpu_each) continue;
        series s = combine(tag, column(d, tag, "User%"), column(d, tag, "Sys%"), 1);
        h.rows.push_back(std::move(s));
    }
    // CPU100 after CPU099 as the names sort; by number when wider.
    std::sort(h.rows.begin(), h.rows.end(), [](const series& a, const series& b) {
        // The number starts after the three letters of the tag. CPU1000 goes after CPU999, though
        // as text it sorts before it. Base 10 is stated because of leading zeros: base 0 would
        // read 010 as octal.
        return strtol(a.name.c_str() + 3, nullptr, 10) < strtol(b.name.c_str() + 3, nullptr, 10);
    });
    if (!h.rows.empty()) draw_heat_map(out, d, h);
    const tag_decl& lpar = tags::lpar;
    if (has(d, lpar)) {
        chart c{"lpar", "LPAR physical CPU used against entitlement", units(lpar, "PhysicalCPU"), {}, false, 0, ""};
        c.lines.push_back(col(d, lpar, "PhysicalCPU"));
        c.lines.push_back(col(d, lpar, "partition_entitled_capacity"));
        // Renames the second line pushed above, so the order of the two pushes matters.
        c.lines[1].name = "Entitlement";
        draw_chart(out, d, c);
    }
}

void memory(std::string& out, const capture_data& d) {
    const tag_decl& mem = tags::mem;
    if (has(d, mem)) {
        series total = col(d, mem, "memtotal"), fr = col(d, mem, "memfree");
        series cached = col(d, mem, "cached"), buffers = col(d, mem, "buffers");
        series cache = combine("cached + buffers", cached, buffers, 1);
        // Used is what remains after free memory and cache: a total of 1000 with 200 free, 250
        // cached and 50 in buffers gives a cache of 300 and 500 used. The three parts drawn add up
        // to the total again, and a snapshot lacking one of the inputs has no used value.
        series used = combine("used", combine("", total, fr, -1), cache, -1);
        fr.name = "free";
        draw_chart(out, d, chart{"mem", "Memory", units(mem, "memtotal"), {used, cache, fr}, true, 0, ""});
        series st = col(d, mem, "swaptotal"), sf = col(d, mem, "swapfree");
        // Skips the chart on a machine without swap, and also when the capture has no swap total.
        if (!all_zero(st)) {
            series su = combine("swap used", st, sf, -1);
            sf.name = "swap free";
            draw_chart(out, d, chart{"swap", "Swap", units(mem, "swaptotal"), {su, sf}, true, 0, ""});
        }
    }
    const tag_decl& proc = tags::proc;
    if (has(d, proc)) {
        auto c = [&](const char* name) { return col(d, proc, name); };
        draw_chart(out, d, chart{"proc_runq", "Run queue", units(proc, "Runnable"), {c("Runnable"), c("Blocked")}, false, 0, ""});
        draw_chart(out, d, chart{"proc_switch", "Context switches", units(proc, "pswitch"), {c("pswitch")}, false, 0, ""});
        draw_chart(out, d, chart{"proc_fork", "Process creation", units(proc, "fork"), {c("fork"), c("exec")}, false, 0, ""});
    }
    const tag_decl& vm = tags::vm;
    if (has(d, vm)) {
        auto c = [&](const char* name) { return col(d, vm, name); };
        draw_chart(out, d, chart{"vm_paging", "Paging", units(vm, "pgpgin"),
                                 {c("pgpgin"), c("pgpgout")}, false, 0, ""});
        draw_chart(out, d, chart{"vm_swapping", "Swapping", units(vm, "pswpin"),
                                 {c("pswpin"), c("pswpout")}, false, 0, ""});
    }
}

// "eth0-read-KB/s" -> "eth0"; names shorter than two are padded with a blank.
std::string interface_of(const std::string& column, const std::string& suffix) {
    // A column with another ending, or with nothing before the suffix, gives an empty string,
    // which network() takes as no match. The size test comes first because the subtraction after
    // it would wrap around for a shorter column.
    if (column.size() <= suffix.size() ||
        column.compare(column.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "";
    std::string n = column.substr(0, column.size() - suffix.size());
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return n;
}

void network(std::string& out, const capture_data& d) {
    const tag_decl &net = tags::net, &packet = tags::netpacket;
    if (!has(d, net)) return;
    // Relies on the order of the declared columns in the catalogue: read first, write second, for
    // both tags.
    const std::string read = kind(net, 0), write = kind(net, 1);
    const std::string pread = kind(packet, 0), pwrite = kind(packet, 1);
    std::vector<std::string> names;
    std::vector<std::string> cols = column_names(d, net.tag);
    for (const std::string& c : cols) {
        // The list of interfaces is taken from the read columns alone; the write and packet
        // columns are then looked up by these names.
        std::string n = interface_of(c, read);
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    }
    // Searches by the stripped name instead of joining name and suffix, because a padded header
    // column such as "a -read-KB/s" would not equal "a" plus the suffix. Returns the full column
    // name, or an empty string where none matches.
    auto find = [](const std::vector<std::string>& cs, const std::string& name, const std::string& suffix) {
        for (const std::string& c : cs)
            if (interface_of(c, suffix) == name) return c;
        return std::string();
    };
    std::vector<std::string> pcols = column_names(d, packet.tag);
    std::string quiet;
    for (const std::string& n : names) {
        series r = column(d, net.tag, find(cols, n, read)), w = column(d, net.tag, find(cols, n, write));
        r.name = "read", w.name = "write";
        series pr = column(d, packet.tag, find(pcols, n, pread)), pw = column(d, packet.tag, find(pcols, n, pwrite));
        pr.name = "read", pw.name = "write";
        // All four series must be idle for the interface to be listed in the note instead of
        // drawn. As absent columns count as zero, a capture without packet rows is judged by its
        // byte rates alone.
        if (all_zero(r) && all_zero(w) && all_zero(pr) && all_zero(pw)) {
            quiet += (quiet.empty() ? "" : ", ") + n;
            continue;
        }
        draw_chart(out, d, chart{"net_" + n, "Network " + n, unit_text(net.columns[0].u), {r, w}, false, 0, ""});
        draw_chart(out, d, chart{"netpacket_" + n, "Network packets " + n, unit_text(packet.columns[0].u), {pr, pw}, false, 0, ""});
    }
    if (!quiet.empty()) out += "<p class=\"note\">No traffic on " + escape(quiet) + ".</p>\n";
}

// Every device column of a per-device tag (and of its split rows).
std::vector<series> all_columns(const capture_data& d, const tag_decl& t) {
    std::vector<series> s;
    // When a tag may be split over several rows, the columns of the split tags are gathered along
    // with those of the plain one.
    bool splits = t.match == tag_match::split;
    for (const std::string& c : column_names(d, t.tag, splits)) s.push_back(column(d, t.tag, c, splits));
    return s;
}

// The unit of each device column.
std::string unit_of(const tag_decl& t) { return unit_text(t.columns[0].u); }

void disks(std::string& out, const capture_data& d) {
    size_t n = count(d);
    std::vector<series> busy = all_columns(d, tags::diskbusy);
    if (!busy.empty()) {
        draw_heat_map(out, d, heat_map{"disk_busy", "Disk busy", unit_of(tags::diskbusy), busy, ""});
        std::vector<std::pair<double, size_t>> rank;
        // Ranks indices instead of the series, so busy keeps its header order. The stable sort
        // below leaves disks with equal averages in that order too.
        for (size_t i = 0; i < busy.size(); i++) rank.emplace_back(mean(busy[i]), i);
        std::stable_sort(rank.begin(), rank.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        chart c{"disk_busiest", "Busiest disks", unit_of(tags::diskbusy) + " busy", {}, false, 100, "the ten with the highest average"};
        for (size_t k = 0; k < rank.size() && k < 10; k++) c.lines.push_back(busy[rank[k].second]);
        draw_chart(out, d, c);
    }
    std::vector<series> rd = all_columns(d, tags::diskread), wr = all_columns(d, tags::diskwrite);
    // One of the two lists may be empty: sum_of then gives a line of missing values, and the chart
    // still has both.
    if (!rd.empty() || !wr.empty())
        draw_chart(out, d, chart{"disk_rw", "Disk read and write, all disks", unit_of(tags::diskread),
                                 {sum_of("read", rd, n), sum_of("write", wr, n)}, false, 0, ""});
    std::vector<series> xf = all_columns(d, tags::diskxfer);
    if (!xf.empty())
        draw_chart(out, d, chart{"disk_xfer", "Disk transfers, all disks", unit_of(tags::diskxfer),
                                 {sum_of("transfers", xf, n)}, false, 0, ""});
}

// Draws every group as a line of its own, without the cut to ten that disks and control groups
// have.
void groups(std::string& out, const capture_data& d) {
    if (has(d, tags::dgbusy))
        draw_chart(out, d, chart{"dg_busy", "Disk groups busy", unit_of(tags::dgbusy) + " busy, average of the members", all_columns(d, tags::dgbusy), false, 100, ""});
    if (has(d, tags::dgread))
        draw_chart(out, d, chart{"dg_read", "Disk groups read", unit_of(tags::dgread), all_columns(d, tags::dgread), false, 0, ""});
    if (has(d, tags::dgwrite))
        draw_chart(out, d, chart{"dg_write", "Disk groups write", unit_of(tags::dgwrite), all_columns(d, tags::dgwrite), false, 0, ""});
    if (has(d, tags::dgxfer))
        draw_chart(out, d, chart{"dg_xfer", "Disk groups transfers", unit_of(tags::dgxfer), all_columns(d, tags::dgxfer), false, 0, ""});
}

void filesystems(std::string& out, const capture_data& d) {
    if (has(d, tags::jfsfile))
        draw_chart(out, d, chart{"jfsfile", "Filesystem use", unit_of(tags::jfsfile) + " used", all_columns(d, tags::jfsfile), false, 100, ""});
}

void top(std::string& out, const capture_data& d) {
    if (d.top.empty()) return;
    // The capture is const, so indices are sorted instead of the processes. The same order serves
    // the table and the chart; equal sums stay in first-seen order.
    std::vector<size_t> order(d.top.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return d.top[a].sum > d.top[b].sum; });
    // A missing or unreadable interval becomes 0, and the CPU seconds cells then show "-".
    double interval = strtod(d.aaa_value("interval").c_str(), nullptr);
    size_t n = count(d);
    // Command lines come only with UARG rows (a capture taken with -T).
    const bool args = !d.uarg.empty();
    out += "<figure class=\"chart\" id=\"top_table\"><figcaption>Top processes by CPU over the run</figcaption>"
           "<table class=\"top\"><tr><th>PID</th><th class=\"l\">Command</th><th>CPU seconds</th>"
           "<th>Average %CPU</th><th>Peak %CPU</th><th>Snapshots</th>";
    out += args ? "<th class=\"l\">Command line</th></tr>" : "</tr>";
    for (size_t k = 0; k < order.size() && k < 20; k++) {
        const process& p = d.top[order[k]];
        // Each row stands for one interval, so rows of 50, 100 and 150 %CPU at 60 seconds make 300
        // * 60 / 100 = 180 CPU seconds. The average divides by all snapshots of the capture, not
        // by the process's own rows: over ten snapshots it is 30.0, while the last count shows 3.
        out += "<tr><td>" + std::to_string(p.pid) + "</td><td class=\"l\">" + escape(p.comm) + "</td><td>" +
               (interval > 0 ? fixed(p.sum * interval / 100, 0) : "-") + "</td><td>" +
               fixed(n ? p.sum / n : 0, 1) + "</td><td>" + fixed(p.peak, 1) + "</td><td>" +
               std::to_string(p.cpu.size()) + "</td>";
        // Must follow the same condition as the heading cell above, or the columns shift.
        if (args) out += "<td class=\"l\">" + escape(p.args) + "</td>";
        out += "</tr>";
    }
    out += "</table></figure>\n";
    chart c{"top_cpu", "Top processes, CPU over time", "%CPU", {}, false, 0, "the ten busiest; absent from a snapshot: below the capture's threshold, drawn as 0"};
    for (size_t k = 0; k < order.size() && k < 10; k++) {
        const process& p = d.top[order[k]];
        std::string name = std::to_string(p.pid) + " " + p.comm;
        // A pid used again by the same program: two processes, told apart by
        // their first snapshot.
        for (size_t j = 0; j < order.size() && j < 10; j++)
            if (j != k && d.top[order[j]].pid == p.pid && d.top[order[j]].comm == p.comm && !p.cpu.empty()) {
                // Gives a suffix such as " from T0012". The buffer holds the widest int, and
                // front() is valid because the test above excludes a process without rows. The
                // break adds the suffix once, however many namesakes are among the ten.
                char tag[24];
                snprintf(tag, sizeof tag, " from T%04d", p.cpu.front().first);
                name += tag;
                break;
            }
        // Starts from 0 and not from missing, as the chart's note tells the reader that absence is
        // drawn as 0.
        series s{name, std::vector<float>(n, 0.0f)};
        for (const auto& [snap, v] : p.cpu) {
            int o = d.ordinal(snap);
            // ordinal() gives -1 for an unknown snapshot number, which must not become an index.
            // If a process has two rows in one snapshot, the later one stays.
            if (o >= 0) s.v[static_cast<size_t>(o)] = v;
        }
        c.lines.push_back(std::move(s));
    }
    draw_chart(out, d, c);
}

void nfs(std::string& out, const capture_data& d) {
    // In the order of their tags: clients, then servers.
    const tag_decl* const kinds[] = {&tags::nfscliv2, &tags::nfscliv3, &tags::nfscliv4,
                                     &tags::nfssvrv2, &tags::nfssvrv3, &tags::nfssvrv4};
    // The unit of the first kind stands for all six, since they share one chart.
    chart c{"nfs", "NFS operations, all kinds", unit_of(tags::nfscliv2), {}, false, 0, ""};
    size_t n = count(d);
    for (const tag_decl* t : kinds) {
        if (!has(d, *t)) continue;
        // "NFS Client v2" -> "client v2"
        std::string name = std::string(t->title).substr(4);
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values.
        for (char& ch : name) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        // Adds up the operation columns of a kind, so each kind present is one line.
        c.lines.push_back(sum_of(name, all_columns(d, *t), n));
    }
    if (!c.lines.empty()) draw_chart(out, d, c);
}

// The share of each interval stalled, one chart per kind: cpu, memory, io.
void pressure(std::string& out, const capture_data& d) {
    const tag_decl& psi = tags::psi;
    if (!has(d, psi)) return;
    const char* const resources[] = {"cpu", "memory", "io"};
    for (const char* kind : {"some", "full"}) {
        // The cpu column supplies the unit for all three resources.
        std::string first = std::string("cpu-") + kind + "-stall%";
        chart c{std::string("psi_") + kind, std::string("Pressure stall, ") + kind,
                units(psi, first.c_str()) + " of the interval", {}, false, 100,
                std::string(kind) == "some" ? "some task waited" : "all tasks waited (cpu: newer kernels)"};
        for (const char* r : resources) {
            // For "io" and "full" this asks for "io-full-stall%". A resource the capture does not
            // report still gets its line, with missing values.
            series s = col(d, psi, (std::string(r) + "-" + kind + "-stall%").c_str());
            s.name = r;
            c.lines.push_back(std::move(s));
        }
        draw_chart(out, d, c);
    }
}

// The ten busiest cgroups by their average, as the busiest disks are.
std::vector<series> busiest(std::vector<series> all, size_t most) {
    // All averages are taken before any series is moved out, since a moved series has no values
    // left to average. Each index occurs once in rank, so none is moved twice. The result runs
    // from highest to lowest average and is shorter than most when there are fewer series.
    std::vector<std::pair<double, size_t>> rank;
    for (size_t i = 0; i < all.size(); i++) rank.emplace_back(mean(all[i]), i);
    std::stable_sort(rank.begin(), rank.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<series> out;
    for (size_t k = 0; k < rank.size() && k < most; k++) out.push_back(std::move(all[rank[k].second]));
    return out;
}

void cgroups(std::string& out, const capture_data& d) {
    if (has(d, tags::cgcpu))
        draw_chart(out, d, chart{"cg_cpu", "Control groups, CPU", unit_of(tags::cgcpu) + " of one CPU",
                                 busiest(all_columns(d, tags::cgcpu), 10), false, 0,
                                 "the ten with the highest average"});
    if (has(d, tags::cgmem))
        draw_chart(out, d, chart{"cg_mem", "Control groups, memory", unit_of(tags::cgmem),
                                 busiest(all_columns(d, tags::cgmem), 10), false, 0,
                                 "the ten with the highest average"});
    // Read and write differ only in the chart's id and title, chosen by the address of the
    // declaration.
    for (const tag_decl* t : {&tags::cgread, &tags::cgwrite})
        if (has(d, *t))
            draw_chart(out, d, chart{t == &tags::cgread ? "cg_read" : "cg_write",
                                     t == &tags::cgread ? "Control groups, read" : "Control groups, write",
                                     unit_of(*t), busiest(all_columns(d, *t), 10), false, 0,
                                     "the ten with the highest average"});
}

}  // namespace

// Returns a complete document in each case: without snapshots it ends after the summary table, so
// the section functions can count on at least one.
std::string build_page(const capture_data& d, const page_options& o) {
    std::string out;
    header(out, d, o);
    if (d.snapshots.empty()) {
        out += "<p>The capture has no snapshots yet.</p>\n</body></html>\n";
        return out;
    }
    // The length after the summary table: if it is unchanged at the end, no section wrote anything
    // and the page says so.
    size_t mark = out.size();
    // Each section writes into a string of its own, so the heading can be left out when nothing
    // was drawn. A section function must therefore append nothing at all when it has no data, not
    // even a note.
    auto section = [&](const char* title, void (*f)(std::string&, const capture_data&)) {
        std::string part;
        f(part, d);
        if (!part.empty()) out += std::string("<h2>") + title + "</h2>\n" + part;
    };
    // The order of these calls is the order on the page.
    section("CPU", cpu);
    section("Memory and processes", memory);
    section("Network", network);
    section("Disks", disks);
    section("Disk groups", groups);
    section("Filesystems", filesystems);
    section("Top processes", top);
    section("NFS", nfs);
    section("Pressure stall", pressure);
    section("Control groups", cgroups);
    if (out.size() == mark) out += "<p>No statistics this report knows in the capture.</p>\n";
    out += "</body></html>\n";
    return out;
}

}  // namespace vrix::report
