#include "sections/cpu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "capture/capture.h"
#include "capture/schema.h"
#include "capture/tags.h"
#include "model/arith.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/lparcfg.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/replay.h"

namespace vrix {

const char* const cpu_line =
    "---------------------------+-------------------------------------------------+";

namespace {

struct cpu_state {
    int smp_first_time = 1;
    int bbbr_line = 0;
    int ticks_first_time = 1;  // CPUTICKS header rows not written yet
    std::vector<double> peak;
    cpu_figures fig;
};
cpu_state st;

const tag_def cpu_each = make_def(tags::cpu_each);
const std::vector<column>& pct_columns = cpu_each.columns;
const tag_def cpu_all = make_def(tags::cpu_all);
const tag_def ticks_all = make_def(tags::cputicks_all);
const tag_def ticks_each = make_def(tags::cputicks_each);
const std::vector<column>& tick_columns = ticks_all.columns;
const tag_decl* const cpu_tags[] = {&tags::cpu_each, &tags::cpu_all, &tags::cputicks_all,
                                    &tags::cputicks_each};

std::string cpu_tag(const char* prefix, int n) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s%03d", prefix, n);
    return buf;
}

// Whole per cent towards zero; figures from implausible deltas are held to a
// range an int keeps.
int trunc_pct(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 1e9) return 1000000000;
    if (v <= -1e9) return -1000000000;
    return static_cast<int>(v);
}

// Bar cells of one share (2 % each), at most the `room` left in the bar, so
// implausible deltas (another CPU set of the same size) cannot run far past it.
int bar_cells(double pct, int room) {
    int n = trunc_pct(pct * 0.5);
    return n < 0 ? 0 : n > room ? room : n;
}

// Percentages that cannot be are written as four zeros.
cpu_pct plausible(const cpu_pct& c) {
    if (c.user < 0 || c.sys < 0 || c.wait < 0 || c.idle < 0 || c.idle > 100) return {};
    // NaN fails every comparison above.
    if (std::isnan(c.user + c.sys + c.wait + c.idle)) return {};
    return c;
}

void pct_row(int cpu_no, const cpu_pct& raw) {
    cpu_pct c = plausible(raw);
    if (cpu_no == 0) {
        const value v[] = {c.user, c.sys, c.wait, c.idle, value(), g.cpus};
        out().row(cpu_all.tag, cpu_all.columns, v);
    } else {
        const value v[] = {c.user, c.sys, c.wait, c.idle};
        out().row(cpu_tag(cpu_each.tag.c_str(), cpu_no), pct_columns, v);
    }
}

void pct_rrd(const std::string& file, const cpu_pct& raw) {
    cpu_pct c = plausible(raw);
    const value v[] = {c.user, c.sys, c.wait, c.idle};
    out().rrd(file, pct_columns, v);
}

void draw_bar(WINDOW* pad, int cpu_no, int row, double user, double kernel, double iowait,
              double idle) {
    if (cpu_no == 0)
        mvwprintw(pad, row, 0, "Avg");
    else
        mvwprintw(pad, row, 0, "%3d", cpu_no);
    mvwprintw(pad, row, 3, "% 6.1lf", user);
    mvwprintw(pad, row, 9, "% 6.1lf", kernel);
    mvwprintw(pad, row, 15, "% 6.1lf", iowait);
    mvwprintw(pad, row, 21, "% 6.1lf", idle);
    mvwprintw(pad, row, 27, "|");
    wmove(pad, row, 28);
    struct part {
        double pct;
        char c;
        int pair;
    } parts[] = {{user, 'U', 9}, {kernel, 's', 8}, {iowait, 'W', 10}};
    int room = 50;  // columns 28 to 77
    for (const auto& pt : parts) {
        int n = bar_cells(pt.pct, room);
        room -= n;
        for (int k = 0; k < n; k++) {
            colour_on(pad, pt.pair);
            wprintw(pad, "%c", pt.c);
            colour_off(pad);
        }
    }
    for (int k = bar_cells(idle, room); k > 0; k--) wprintw(pad, " ");
    mvwprintw(pad, row, 77, "|");
    double peak = cpu_no >= 0 && cpu_no < static_cast<int>(cpu_peak.size()) ? cpu_peak[cpu_no] : 0;
    int at = 29 + trunc_pct(peak * 0.5);
    if (at > 77) at = 77;
    mvwprintw(pad, row, at, ">");
}

void cpu_header_row(int n) {
    out().header(cpu_tag(cpu_each.tag.c_str(), n),
                 cpu_each.title + " " + std::to_string(n) + " " + field_text(g.run_name),
                 pct_columns);
}

// --- the section's steps

void cpu_pass_start() {
    cpu_tables(g.cpus);
    if (g.loop <= 3) std::fill(cpu_peak.begin(), cpu_peak.end(), 0.0);  // CPUs that came later too
}

void cpu_read() {
    // Visited for the panel or the verbose check; the check needs the totals only.
    proc_read(P_STAT);
    proc_cpu();
    if (!g.show_smp) return;
    cpu_figures& f = st.fig;
    f.phys = cpu_figures::phys_none;
    if (!proc_lparcfg() || lparcfg.shared_processor_mode != 1) return;
    if (lparcfg.timebase == -1) {
        timebase_lookup();
        return;
    }
    f.phys = lparcfg.purr_diff == 0 || !lpar_phys(lparcfg.purr_diff, f.phys_used)
                 ? cpu_figures::phys_unknown
                 : cpu_figures::phys_value;
}

void cpu_derive() {
    cpu_figures& f = st.fig;
    f.total = cpu_percent(p->cpu_total, q->cpu_total);
    if (!g.show_smp) return;
    f.waiting = g.cursed && st.smp_first_time;
    f.each.resize(static_cast<size_t>(g.cpus));
    f.each_ticks.resize(static_cast<size_t>(g.cpus));
    for (int i = 0; i < g.cpus; i++) {
        f.each[i] = cpu_percent(p->cpuN[i], q->cpuN[i]);
        f.each_ticks[i] = tick_deltas(p->cpuN[i], q->cpuN[i]);
    }
    f.total_ticks = tick_deltas(p->cpu_total, q->cpu_total);
    // Peaks follow what the bars show: not raw ticks, not before the first deltas.
    if (g.show_rrd || g.show_raw || f.waiting) return;
    for (int i = 0; i < g.cpus; i++) note_peak(i + 1, f.each[i].user, f.each[i].sys, f.each[i].wait);
    if (!g.cursed || g.cpus > 1) note_peak(0, f.total.user, f.total.sys, f.total.wait);
}

void cpu_rows() {
    if (g.cpus > g.max_cpus) {
        for (int n = g.max_cpus + 1; n <= g.cpus; n++) cpu_header_row(n);
        g.max_cpus = g.cpus;
    }
    if (g.old_cpus != g.cpus) {
        if (st.bbbr_line == 0) {
            out().header_text("BBBR,0,Reconfig,action,old,new\n");
            st.bbbr_line = 1;
        }
        out().line("BBBR,%03d,%s,cpuchg,%d,%d\n", st.bbbr_line, tag(), g.old_cpus, g.cpus);
        st.bbbr_line++;
    }
    if (!g.show_smp) return;
    const cpu_figures& f = st.fig;
    for (int i = 0; i < g.cpus; i++) {
        if (g.show_raw)
            save_smp(nullptr, i + 1, 0, f.each_ticks[i]);
        else if (!g.show_rrd)
            pct_row(i + 1, f.each[i]);
        if (g.show_rrd) {
            char file[32];
            snprintf(file, sizeof file, tags::cpu_each.rrd, i);
            pct_rrd(file, f.each[i]);
        }
    }
    if (g.show_rrd) pct_rrd(cpu_all.rrd, f.total);
    if (g.show_raw)
        save_smp(nullptr, 0, 0, f.total_ticks);
    else if (!g.show_rrd)
        pct_row(0, f.total);
}

void cpu_draw() {
    if (!g.show_smp) return;
    const cpu_figures& f = st.fig;
    // One row per CPU, however many there are now.
    if (padsmp && getmaxy(padsmp) < g.cpus + 6) wresize(padsmp, g.cpus + 8, getmaxx(padsmp));
    title_bar(padsmp, "CPU Utilisation");
    mvwprintw(padsmp, 1, 0, "%s", cpu_line);
    mvwprintw(padsmp, 2, 0, "CPU  ");
    colour_on(padsmp, 2);
    mvwprintw(padsmp, 2, 5, "User%%");
    colour_on(padsmp, 1);
    mvwprintw(padsmp, 2, 10, "  Sys%%");
    colour_on(padsmp, 4);
    mvwprintw(padsmp, 2, 16, " Wait%%");
    colour_off(padsmp);
    mvwprintw(padsmp, 2, 22, " Idle|0          |25         |50          |75       100|");
    if (f.phys == cpu_figures::phys_unknown)
        mvwprintw(padsmp, 1, 29, " Phys. CPU used: <not available>");
    else if (f.phys == cpu_figures::phys_value)
        mvwprintw(padsmp, 1, 29, " Phys. CPU used:% 7.2f ", f.phys_used);

    auto one = [&](int cpu_no, int row, const cpu_pct& c, const cpu_ticks& t) {
        if (g.show_raw)
            save_smp(padsmp, cpu_no, row, t);
        else
            draw_bar(padsmp, cpu_no, row, c.user, c.sys, c.wait, c.idle);
    };
    for (int i = 0; i < g.cpus; i++) {
        if (f.waiting)
            mvwprintw(padsmp, i + 3, 27, "| Please wait gathering data");
        else
            one(i + 1, i + 3, f.each[i], f.each_ticks[i]);
    }
    mvwprintw(padsmp, g.cpus + 3, 0, "%s", cpu_line);
    int rows = g.cpus + 4;
    if (g.cpus > 1) {
        if (!f.waiting) one(0, g.cpus + 4, f.total, f.total_ticks);
        mvwprintw(padsmp, g.cpus + 5, 0, "%s", cpu_line);
        rows += 2;
    }
    place_pad(padsmp, rows);
    st.smp_first_time = 0;
}

void cpu_first_pass() {
    st.smp_first_time = 1;
    st.bbbr_line = 0;
}

void cpu_reset() {
    stat_reset();
    st = cpu_state{};
}

void cpu_key(char c) {
    if (c == '0') std::fill(cpu_peak.begin(), cpu_peak.end(), 0.0);
}

}  // namespace

void cpu_waited() { st.smp_first_time = 0; }

namespace {
const section_pad cpu_pads[] = {{&padsmp, 256, 150, "CPU Utilisation", [] { return g.show_smp != 0; }}};
const char* const cpu_help[] = {"\tc   = CPU by processor stats with bar graphs"};
const panel_words cpu_words[] = {{5, 0, "c = CPU by processor"}};
}  // namespace

const section cpu_section = {
    .name = "cpu",
    .enabled = [] { return g.show_smp != 0 || g.show_verbose != 0; },
    .read = cpu_read,
    .derive = cpu_derive,
    .draw = cpu_draw,
    .rows = cpu_rows,
    .header_rank = 1,
    .header_rows = cpu_header_rows,
    .first_pass = cpu_first_pass,
    .reset = cpu_reset,
    .pass_start = cpu_pass_start,
    .show = &g.show_smp,
    .capture_show = 1,
    .keys = "CcZ",
    .key =
        [](char c) {
            if (c == 'C' || c == 'c') toggle(g.show_smp);
            if (c == 'Z') {  // raw ticks need the panel
                toggle(g.show_raw);
                g.show_smp = 1;
            }
            cpu_key(c);
        },
    .pads = cpu_pads,
    .rates = true,
    .startup_read = true,
    .waited = cpu_waited,
    .help_rank = 3,
    .help_lines = cpu_help,
    .panel_help = cpu_words,
    .tags = cpu_tags,
    .replay = replay_cpu_panel,
};

const cpu_figures& cpu_derived() { return st.fig; }
cpu_figures& cpu_replay_figures() { return st.fig; }
std::vector<double>& cpu_peak = st.peak;

void cpu_tables(int n) {
    cpu_records(n);
    if (static_cast<int>(cpu_peak.size()) < n + 1) cpu_peak.resize(n + 1, 0.0);
}

cpu_ticks tick_deltas(const cpu_stat& now, const cpu_stat& before) {
    cpu_ticks t;
    t.nice = delta32(now.nice, before.nice);
    t.user = static_cast<long>(delta32(now.user, before.user)) - t.nice;
    t.sys = delta32(now.sys, before.sys);
    t.wait = delta32(now.wait, before.wait);
    t.idle = delta32(now.idle, before.idle);
    t.irq = delta32(now.irq, before.irq);
    t.softirq = delta32(now.softirq, before.softirq);
    t.steal = delta32(now.steal, before.steal);
    return t;
}

void note_peak(int cpu_no, double user, double kernel, double iowait) {
    if (cpu_no >= 0 && cpu_no < static_cast<int>(cpu_peak.size()) &&
        user + kernel + iowait > cpu_peak[cpu_no])
        cpu_peak[cpu_no] =
            2.0 * (trunc_pct(user) / 2 + trunc_pct(kernel) / 2 + trunc_pct(iowait) / 2);
}

void plot_smp(WINDOW* pad, int cpu_no, int row, double user, double kernel, double iowait,
              double idle) {
    if (g.show_rrd) return;
    note_peak(cpu_no, user, kernel, iowait);
    if (!g.cursed)
        pct_row(cpu_no, {user, kernel, iowait, idle});
    else
        draw_bar(pad, cpu_no, row, user, kernel, iowait, idle);
}

void save_smp(WINDOW* pad, int cpu_no, int row, const cpu_ticks& t) {
    if (g.cursed) {
        mvwprintw(pad, row, 0,
                  "%3d usr=%4ld sys=%4ld wait=%4ld idle=%4ld steal=%2ld nice=%4ld irq=%2ld "
                  "sirq=%2ld\n",
                  cpu_no, t.user, t.sys, t.wait, t.idle, t.steal, t.nice, t.irq, t.softirq);
        return;
    }
    if (st.ticks_first_time) {
        out().header(ticks_all, nullptr);
        out().header(cpu_tag(ticks_each.tag.c_str(), cpu_no), ticks_each.title, tick_columns);
        st.ticks_first_time = 0;
    }
    const value v[] = {t.user, t.sys, t.wait, t.idle, t.nice, t.irq, t.softirq, t.steal};
    out().row(cpu_no == 0 ? ticks_all.tag : cpu_tag(ticks_each.tag.c_str(), cpu_no),
              tick_columns, v);
}

void cpu_header_rows() {
    for (int n = 1; n <= g.cpus; n++) cpu_header_row(n);
    out().header(cpu_all, g.run_name.c_str());
}

}  // namespace vrix
