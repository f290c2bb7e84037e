/*
 * Looks up values in a capture snapshot by tag and column name, and stores them in the figures
 * that the sections' own drawing code uses. replay_draw walks the section table and calls the
 * replay hook of each enabled section that has a pad to show; the hook's answer decides between
 * the normal draw and a panel with a message. The cpu, memory, kernel and network hooks wrap
 * functions that fill the figures and report whether the needed rows exist. Interface names and
 * network peaks are kept in st between calls.
 */
#include "sections/replay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model/state.h"
#include "screen/screen.h"
#include "sections/cpu.h"
#include "sections/kernel.h"
#include "sections/mem.h"
#include "sections/dgroup.h"
#include "sections/disk.h"
#include "sections/jfs.h"
#include "sections/longterm.h"
#include "sections/lpar.h"
#include "sections/net.h"
#include "sections/nfs.h"
#include "sections/top.h"
#include "sections/verbose.h"
#include "sections/vm.h"
#include "sections/table.h"

namespace vrix {

namespace {

struct replay_state {
    std::map<std::string, std::pair<double, double>> net_peaks;  // by interface name
    std::vector<std::string> net_names;  // what the network figures point at
};
replay_state st;

// The CPU numbers of "CPU001".. tags (not CPU_ALL, not CPUTICKS).
int cpu_number(const std::string& tag) {
    // Asks for at least three digits, as numbered() writes them: "CPU012" gives 12, while
    // "CPU_ALL" fails at the underscore. The -1 never wins in replay_cpu, whose maximum starts at
    // 0.
    if (tag.size() < 6 || tag.compare(0, 3, "CPU") != 0) return -1;
    for (size_t i = 3; i < tag.size(); i++)
        if (tag[i] < '0' || tag[i] > '9') return -1;
    return atoi(tag.c_str() + 3);
}

// Pads to at least three digits: 7 gives "CPU007" and 1000 gives "CPU1000".
std::string numbered(const char* prefix, int n) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s%03d", prefix, n);
    return buf;
}

// A missing row or column yields 0, because value_or accepts the null that first_row returns.
cpu_pct pct_of(const capture_file& snap, const std::string& tag) {
    const capture_row* r = first_row(snap, tag);
    cpu_pct c;
    c.user = value_or(snap, tag, r, "User%", 0);
    c.sys = value_or(snap, tag, r, "Sys%", 0);
    c.wait = value_or(snap, tag, r, "Wait%", 0);
    c.idle = value_or(snap, tag, r, "Idle%", 0);
    return c;
}

cpu_ticks ticks_of(const capture_file& snap, const std::string& tag) {
    const capture_row* r = first_row(snap, tag);
    auto t = [&](const char* c) { return static_cast<long>(value_or(snap, tag, r, c, 0)); };
    cpu_ticks k;
    k.user = t("user");
    k.sys = t("sys");
    k.wait = t("wait");
    k.idle = t("idle");
    k.nice = t("nice");
    k.irq = t("irq");
    k.softirq = t("softirq");
    k.steal = t("steal");
    return k;
}

// The panel of a section whose figures this snapshot does not carry.
void absent_panel(WINDOW* pad, const char* title, const char* text) {
    if (!pad) return;
    title_bar(pad, title);
    mvwprintw(pad, 1, 1, "%s", text);
    place_pad(pad, 3);
}

}  // namespace

// The result points into snap, so it holds only as long as the snapshot's rows stay in place.
const capture_row* first_row(const capture_file& snap, const std::string& tag) {
    auto it = snap.tags.find(tag);
    if (it == snap.tags.end() || it->second.rows.empty()) return nullptr;
    return &it->second.rows.front();
}

double value_or(const capture_file& snap, const std::string& tag, const capture_row* r,
                std::string_view column, double otherwise) {
    double v = otherwise;
    if (r && replay_value(snap, tag, *r, column, v)) return v;
    // replay_value can overwrite v and still fail, as strtod returns 0 for text that is no number.
    // Returning v here would lose the caller's fallback.
    return otherwise;
}


// Parts of a panel the rows do not carry, said over the zeros the draw put there.
void replay_mem_marks() {
    // Both rows are wiped from column 0, and the single message then goes on row 8.
    for (int row : {8, 9}) {
        wmove(padmem, row, 0);
        wclrtoeol(padmem);
    }
    mvwprintw(padmem, 8, 1, "Dirty, Writeback, Mapped, Slab, Commit_AS, PageTables: %s",
              not_captured_text);
}

void replay_kernel_marks() {
    for (int row = 1; row <= 4; row++) {
        // Rows 1 to 3 keep their columns 0 to 26; row 4 is cleared whole to take the message.
        wmove(padker, row, row == 4 ? 0 : 27);
        wclrtoeol(padker);
    }
    mvwprintw(padker, 4, 1, "Interrupts, load averages, uptime: %s", not_captured_text);
}

const char* replay_cpu_panel(const capture_file& s, bool v) {
    if (replay_cpu(s, v)) return nullptr;
    // The empty string makes replay_draw fall back to not_captured_text. The raw view gives its
    // own reason, since the snapshot may still hold percentages.
    return g.show_raw ? "raw CPU ticks: not in this capture (taken without -Z)" : "";
}
const char* replay_mem_panel(const capture_file& s, bool v) {
    return replay_mem(s, v) ? nullptr : "";
}
const char* replay_kernel_panel(const capture_file& s, bool v) {
    return replay_kernel(s, v) ? nullptr : "";
}
const char* replay_net_panel(const capture_file& s, bool v) {
    return replay_net(s, v) ? nullptr : "";
}
const char* replay_neterr_panel(const capture_file&, bool) { return not_captured_text; }

namespace {

// Set by replay_draw around a single draw call, together with pending_pad, to tell mark_pad whose
// marks to run and on which pad.
void (*pending_marks)() = nullptr;
WINDOW* pending_pad = nullptr;
void mark_pad(WINDOW* pad) {
    // If the draw places some other pad as well, that one gets no marks.
    if (pending_marks && pad == pending_pad) pending_marks();
}

// The pad a section shows now, null when none.
const section_pad* shown_pad(const section& s) {
    // The first entry that passes wins. An entry without a `shown` test always passes, so entries
    // after it are never reached.
    for (const section_pad& p : s.pads)
        if (!p.shown || p.shown()) return &p;
    return nullptr;
}

}  // namespace

bool replay_value(const capture_file& snap, const std::string& tag, const capture_row& r,
                  std::string_view column, double& v) {
    auto it = snap.tags.find(tag);
    if (it == snap.tags.end()) return false;
    const std::vector<std::string>* cols = it->second.columns_of(r);
    if (!cols) return false;
    for (size_t i = 0; i < cols->size(); i++) {
        if ((*cols)[i] != column) continue;
        // A row can hold fewer values than its tag has columns, so the index is checked before the
        // field is read.
        if (i >= r.values.size() || r.values[i].empty()) return false;
        const char* text = r.values[i].c_str();
        char* end = nullptr;
        v = strtod(text, &end);
        // A leading number is enough: "12abc" gives 12. Text with no number at its start returns
        // false, but v has been written by then.
        return end != text;
    }
    return false;
}

bool replay_cpu(const capture_file& snap, bool first_visit) {
    int cpus = 0;
    // Takes the highest CPU number, not the count of tags. With only CPU001 and CPU004 present the
    // result is 4, and CPUs 2 and 3 get zeros.
    for (const auto& [tag, t] : snap.tags)
        if (!t.rows.empty()) cpus = std::max(cpus, cpu_number(tag));
    bool total = first_row(snap, "CPU_ALL") != nullptr;
    // The raw view starts its count again from the tick rows alone, so a snapshot that has only
    // percentages returns false below.
    if (g.show_raw) {
        // Raw ticks are written only by a capture taken with -Z.
        cpus = 0;
        for (const auto& [tag, t] : snap.tags)
            if (!t.rows.empty() && tag.compare(0, 8, "CPUTICKS") == 0 && tag != "CPUTICKS_ALL")
                cpus = std::max(cpus, atoi(tag.c_str() + 8));
        total = first_row(snap, "CPUTICKS_ALL") != nullptr;
    }
    if (cpus <= 0 && !total) return false;
    // A snapshot with just the total row still gets one CPU entry.
    if (cpus <= 0) cpus = 1;
    g.old_cpus = g.cpus;
    g.cpus = cpus;
    if (cpus > g.max_cpus) g.max_cpus = cpus;
    // Slot 0 is for the total and slots 1 to cpus for the single CPUs, hence the extra one. The
    // vector only grows here, so peaks from earlier snapshots survive.
    if (static_cast<int>(cpu_peak.size()) < cpus + 1) cpu_peak.resize(static_cast<size_t>(cpus) + 1, 0.0);
    cpu_figures& f = cpu_replay_figures();
    f.waiting = false;
    f.each.assign(static_cast<size_t>(cpus), cpu_pct{});
    f.each_ticks.assign(static_cast<size_t>(cpus), cpu_ticks{});
    for (int n = 1; n <= cpus; n++) {
        // CPU tags count from 1 and the vectors from 0.
        f.each[n - 1] = pct_of(snap, numbered("CPU", n));
        if (g.show_raw) f.each_ticks[n - 1] = ticks_of(snap, numbered("CPUTICKS", n));
    }
    f.total = pct_of(snap, "CPU_ALL");
    if (g.show_raw) f.total_ticks = ticks_of(snap, "CPUTICKS_ALL");
    f.phys = cpu_figures::phys_none;
    const capture_row* lpar = first_row(snap, "LPAR");
    double phys = 0;
    // A negative or absent value leaves phys_none in place.
    if (lpar && replay_value(snap, "LPAR", *lpar, "PhysicalCPU", phys) && phys >= 0) {
        f.phys = cpu_figures::phys_value;
        f.phys_used = phys;
    }
    // Peaks are kept for percentages only, so the raw view does not touch them. Going back to a
    // snapshot already seen does not count it again.
    if (first_visit && !g.show_raw) {
        for (int n = 1; n <= cpus; n++)
            note_peak(n, f.each[n - 1].user, f.each[n - 1].sys, f.each[n - 1].wait);
        note_peak(0, f.total.user, f.total.sys, f.total.wait);
    }
    return true;
}

bool replay_mem(const capture_file& snap, bool) {
    const capture_row* r = first_row(snap, "MEM");
    if (!r) return false;
    mem_figures& f = mem_replay_figures();
    // Starting from defaults keeps values of the previous snapshot from showing through, above all
    // the MEMAMS fields, which are filled only when that row exists.
    f = mem_figures{};
    auto v = [&](const char* c) { return value_or(snap, "MEM", r, c, 0); };
    f.memtotal = v("memtotal");
    f.hightotal = v("hightotal");
    f.lowtotal = v("lowtotal");
    f.swaptotal = v("swaptotal");
    f.memfree = v("memfree");
    f.highfree = v("highfree");
    f.lowfree = v("lowfree");
    f.swapfree = v("swapfree");
    f.memshared = v("memshared");
    f.cached = v("cached");
    f.active = v("active");
    f.buffers = v("buffers");
    f.swapcached = v("swapcached");
    f.inactive = v("inactive");
    auto pct = [](double free, double total) {
        // 512 free of 2048 gives 25. A total of 0, as when a column is missing, gives 0 instead of
        // a division by zero.
        return free > 0 && total > 0 ? free * 100.0 / total : 0.0;
    };
    f.free_pct[0] = pct(f.memfree, f.memtotal);
    f.free_pct[1] = pct(f.highfree, f.hightotal);
    f.free_pct[2] = pct(f.lowfree, f.lowtotal);
    f.free_pct[3] = pct(f.swapfree, f.swaptotal);
    if (const capture_row* a = first_row(snap, "MEMAMS")) {
        auto w = [&](const char* c) { return value_or(snap, "MEMAMS", a, c, 0); };
        f.ams = true;
        f.pool = static_cast<int>(w("Poolid"));
        f.weight = static_cast<int>(w("Weight"));
        f.page_ins = w("Hypervisor-Page-in/s");
        f.page_in_time = w("HypervisorTime(seconds)");
        f.pmem = w("Physical-Memory(MB)");
        // The same figure as pmem, with its fraction cut off.
        f.pmem_mb = static_cast<long>(f.pmem);
        f.page_kb = static_cast<long>(w("Page-Size(KB)"));
        f.pool_mb = static_cast<long>(w("Pool-Size(MB)"));
        f.loan_kb = static_cast<long>(w("Loan-Request(KB)"));
    }
    return true;
}

bool replay_kernel(const capture_file& snap, bool) {
    const capture_row* r = first_row(snap, "PROC");
    if (!r) return false;
    kernel_figures& f = kernel_replay_figures();
    // The PROC row supplies just the four figures below; the others go back to their defaults.
    f = kernel_figures{};
    f.running = static_cast<long long>(value_or(snap, "PROC", r, "Runnable", 0));
    f.blocked = static_cast<long long>(value_or(snap, "PROC", r, "Blocked", 0));
    f.pswitch = value_or(snap, "PROC", r, "pswitch", 0);
    f.forks = value_or(snap, "PROC", r, "fork", 0);
    return true;
}

bool replay_net(const capture_file& snap, bool first_visit) {
    const capture_row* kb = first_row(snap, "NET");
    if (!kb) return false;
    const capture_row* pk = first_row(snap, "NETPACKET");
    // at() cannot throw here, because first_row has already found a row under this tag.
    const std::vector<std::string>* cols = snap.tags.at("NET").columns_of(*kb);
    st.net_names.clear();
    // Interface names are recovered from the column names: "eth0-read-KB/s" gives "eth0". A column
    // that is nothing but the suffix is ignored, and at most max_networks names are kept.
    static const std::string read_kb = "-read-KB/s";
    if (cols)
        for (const std::string& c : *cols)
            if (c.size() > read_kb.size() &&
                c.compare(c.size() - read_kb.size(), read_kb.size(), read_kb) == 0 &&
                st.net_names.size() < static_cast<size_t>(max_networks))
                st.net_names.push_back(c.substr(0, c.size() - read_kb.size()));
    net_figures& f = net_replay_figures();
    f = net_figures{};
    f.networks = static_cast<int>(st.net_names.size());
    for (int i = 0; i < f.networks; i++) {
        const std::string& name = st.net_names[static_cast<size_t>(i)];
        net_if_figures& x = f.ifs[i];
        // Pointers are taken only once net_names is complete, because growing the vector could
        // move the strings. They hold until net_names is next cleared, so that must be followed by
        // a new fill before the figures are used.
        x.name = name.c_str();
        f.at[i] = i;
        double rd = 0, wr = 0, in = 0, out = 0;
        // Both rates must be readable. If either field is empty the interface is not rated, and
        // the rates, packets and peaks are not updated from this snapshot.
        x.rated = replay_value(snap, "NET", *kb, name + "-read-KB/s", rd) &&
                  replay_value(snap, "NET", *kb, name + "-write-KB/s", wr);
        // A new name starts with peaks of 0. An interface that is not rated now still shows the
        // peaks it reached earlier.
        auto& peak = st.net_peaks[name];
        if (x.rated) {
            x.read_kb = static_cast<float>(rd);
            x.write_kb = static_cast<float>(wr);
            // Without a NETPACKET row, or where a field is empty, the packet rates stay 0 and go
            // to net_mean_size as such.
            if (pk) {
                replay_value(snap, "NETPACKET", *pk, name + "-read/s", in);
                replay_value(snap, "NETPACKET", *pk, name + "-write/s", out);
            }
            x.in_packets = static_cast<float>(in);
            x.out_packets = static_cast<float>(out);
            // The rate is turned from KB into bytes first, so the mean size is in bytes per
            // packet.
            x.in_size = net_mean_size(x.read_kb * 1024.0f, x.in_packets);
            x.out_size = net_mean_size(x.write_kb * 1024.0f, x.out_packets);
            if (first_visit) {
                peak.first = std::max(peak.first, rd);
                peak.second = std::max(peak.second, wr);
            }
        }
        x.read_peak = peak.first;
        x.write_peak = peak.second;
    }
    return true;
}

void replay_draw(const capture_file& snap, bool first_visit) {
    for (const section* s : section_table) {
        if (!s->enabled()) continue;
        // The help panel needs nothing from the snapshot, so it is drawn directly, before the pad
        // and replay checks.
        if (strcmp(s->name, "help") == 0) {
            if (s->draw) s->draw();
            continue;
        }
        const section_pad* pad = shown_pad(*s);
        // A section with no pad to show, or whose pad has not been created, is skipped before its
        // replay hook runs, so its figures and peaks stay as they were.
        if (!pad || !*pad->pad) continue;
        const char* title = s->panel_title ? s->panel_title : pad->wait_title;
        if (!title) title = s->name;
        if (!s->replay) {
            absent_panel(*pad->pad, title, "not shown in replay");
            continue;
        }
        const char* why = s->replay(snap, first_visit);
        if (why) {
            // A non-null answer means there is nothing to draw: its text is shown, or the stock
            // text if it is empty.
            absent_panel(*pad->pad, title, *why ? why : not_captured_text);
            continue;
        }
        // The marks go on the pad just before it is shown.
        pending_marks = s->replay_marks;
        pending_pad = *pad->pad;
        before_place = s->replay_marks ? mark_pad : nullptr;
        if (s->draw) s->draw();
        // Cleared straight after the draw, so the marks of this section cannot run when another
        // pad is placed later.
        before_place = nullptr;
        pending_marks = nullptr;
    }
}

void replay_zero_peaks() {
    // The CPU peaks are zeroed in place, which keeps the vector's size for the CPUs in use; the
    // network peaks are dropped and start again at 0 on the next lookup.
    std::fill(cpu_peak.begin(), cpu_peak.end(), 0.0);
    st.net_peaks.clear();
    disk_replay_zero_peaks();
    huge_peak = 0;
}

void replay_reset() { st = replay_state{}; }

}  // namespace vrix
