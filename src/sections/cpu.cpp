/*
 * Turns two readings of the CPU tick counters into percentages, peaks and averages, then draws
 * them as a bar panel or writes them as capture or RRD rows. cpu_read parses the counters and
 * cpu_derive fills st.fig, from which cpu_draw and cpu_rows take their numbers, so deriving has to
 * come first. Peaks sit beside the figures in st because they outlast a pass, and cpu_pass_start
 * sizes them before the per-CPU loops. In labels, rows and peaks 0 is the machine and CPUs count
 * from 1, while the per-CPU vectors start at 0.
 */
#include "sections/cpu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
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
#include "sections/cpu_topology.h"
#include "sections/replay.h"
#include "sections/table.h"

namespace vrix {

// The two '+' signs line up with the '|' that draw_bar prints at columns 27 and 77; move them
// together.
const char* const cpu_line =
    "---------------------------+-------------------------------------------------+";

namespace {

// What the section keeps between passes. cpu_reset replaces it as a whole, so a new member needs a
// default that means "nothing seen yet".
struct cpu_state {
    // 1 until the panel has been drawn or its wait shown; cpu_derive turns it into fig.waiting, on
    // the screen only.
    int smp_first_time = 1;
    // 0 means the BBBR heading is still to be written; from then on it is the number of the next
    // BBBR row.
    int bbbr_line = 0;
    int ticks_first_time = 1;  // CPUTICKS header rows not written yet
    std::vector<double> peak;
    cpu_figures fig;
    cpu_form form = form_auto;  // chosen with "e"
    cpu_topology topo;          // read again when the CPU count changes
    // Indexed like the groups of topo, so group_figures sizes them again whenever it reads topo.
    std::vector<double> core_peak, chip_peak;  // of the averages shown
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

// The number is padded to three digits, so 7 ends in "007"; from 1000 on the name simply grows
// longer.
std::string cpu_tag(const char* prefix, int n) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s%03d", prefix, n);
    return buf;
}

// Whole per cent towards zero; figures from implausible deltas are held to a
// range an int keeps.
int trunc_pct(double v) {
    // NaN needs its own test because it passes both limits below, and converting it or an
    // out-of-range double to int is undefined behaviour.
    if (std::isnan(v)) return 0;
    if (v >= 1e9) return 1000000000;
    if (v <= -1e9) return -1000000000;
    return static_cast<int>(v);
}

// Bar cells of one share (2 % each), at most the `room` left in the bar, so
// implausible deltas (another CPU set of the same size) cannot run far past it.
int bar_cells(double pct, int room) {
    // Cuts towards zero, so 33.9 % gives 16 cells, and three shares of 33.3 % fill 48 of the 50
    // cells, not all of them.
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

// Writes one capture row. The machine's row has two columns more than a CPU's: an empty value and
// the number of CPUs.
void pct_row(int cpu_no, const cpu_pct& raw) {
    cpu_pct c = plausible(raw);
    if (cpu_no == 0) {
        const value v[] = {c.user, c.sys, c.wait, c.idle, value(), g.cpus};
        out().row(cpu_all.tag, cpu_all.columns, v);
    } else {
        const value v[] = {c.user, c.sys, c.wait, c.idle};
        // the names kept: each pass writes every one
        static std::vector<std::string> names;
        // Grown on demand and indexed by CPU number; entry 0 is filled but not used, since the
        // machine has its own tag. The names depend on the number alone, so they stay right across
        // cpu_reset.
        while (static_cast<int>(names.size()) <= cpu_no)
            names.push_back(cpu_tag(cpu_each.tag.c_str(), static_cast<int>(names.size())));
        out().row(names[static_cast<size_t>(cpu_no)], pct_columns, v);
    }
}

void pct_rrd(const std::string& file, const cpu_pct& raw) {
    cpu_pct c = plausible(raw);
    const value v[] = {c.user, c.sys, c.wait, c.idle};
    out().rrd(file, pct_columns, v);
}

// Draws one full-width row: the label, four figures and a bar of 50 cells at 2 % each. With user
// 33, system 9 and no wait the bar is 16 U and 4 s in columns 28 to 47; a peak of 40 puts the
// marker at column 49.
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
    // Each part takes its cells out of what the earlier ones left, so the letters together cannot
    // pass column 77 whatever the percentages add up to.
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
    // The cursor still stands after the last letter, so the blanks carry on from there; a cursor
    // move between the two loops would misplace them.
    for (int k = bar_cells(idle, room); k > 0; k--) wprintw(pad, " ");
    // Printed before the marker, which lands on this same column once the peak reaches 96 (29 + 48
    // = 77) and then has to replace the bar end.
    mvwprintw(pad, row, 77, "|");
    // A CPU without a peak entry counts as 0, which puts the marker at column 29.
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
    // Must come before the peaks are used: it gives every CPU of this pass its record and its peak
    // entry, also when the count has just grown.
    cpu_tables(g.cpus);
    // While g.loop is 3 or less the peaks start again at each pass, so figures of the first passes
    // do not stay on as peaks.
    if (g.loop <= 3) {
        std::fill(cpu_peak.begin(), cpu_peak.end(), 0.0);  // CPUs that came later too
        std::fill(st.core_peak.begin(), st.core_peak.end(), 0.0);
        std::fill(st.chip_peak.begin(), st.chip_peak.end(), 0.0);
    }
}

// The load used for ranking and for group peaks. NaN becomes -1: it would break the ordering that
// partial_sort relies on, and -1 sorts last and never raises a peak.
double busy(const cpu_pct& c) {
    double v = c.user + c.sys + c.wait;
    return std::isnan(v) ? -1 : v;
}

// Averages the CPUs of each group: a core whose two CPUs have user 80 and 20 gets 50. The result
// stays empty when the groups are unknown or were made for another number of CPUs, and cpu_layout
// then offers no such form.
void averages(const cpu_groups& gr, const std::vector<cpu_pct>& each, std::vector<cpu_pct>& avg) {
    avg.clear();
    if (!gr.known() || gr.of.size() != each.size()) return;
    avg.assign(static_cast<size_t>(gr.count()), cpu_pct{});
    std::vector<int> n(avg.size(), 0);
    for (size_t i = 0; i < each.size(); i++) {
        cpu_pct& a = avg[gr.of[i]];
        a.user += each[i].user;
        a.sys += each[i].sys;
        a.wait += each[i].wait;
        a.idle += each[i].idle;
        n[gr.of[i]]++;
    }
    // No division by zero here: group_by opens a group only for a CPU that belongs to it, so each
    // n[k] is at least 1.
    for (size_t k = 0; k < avg.size(); k++) {
        avg[k].user /= n[k];
        avg[k].sys /= n[k];
        avg[k].wait /= n[k];
        avg[k].idle /= n[k];
    }
}

// Keeps the exact highest load of each group, unlike note_peak, which rounds to bar cells. Nothing
// is noted when the sizes differ, as when there are no averages this pass.
void note_group_peaks(const std::vector<cpu_pct>& avg, std::vector<double>& peak) {
    if (peak.size() != avg.size()) return;
    for (size_t k = 0; k < avg.size(); k++)
        if (busy(avg[k]) > peak[k]) peak[k] = busy(avg[k]);
}

// Core and chip averages and the busiest CPUs, for the compact forms.
void group_figures(cpu_figures& f) {
    // The topology is read again only when the CPU count changes, and the group peaks then
    // restart, since their indexes may mean other groups. It uses the cached stat lines, so
    // cpu_read must have run in this pass.
    if (st.topo.cpus != g.cpus) {
        st.topo = read_cpu_topology(stat_cpu_numbers(g.cpus));
        st.core_peak.assign(static_cast<size_t>(st.topo.core.count()), 0.0);
        st.chip_peak.assign(static_cast<size_t>(st.topo.chip.count()), 0.0);
    }
    averages(st.topo.core, f.each, f.core_avg);
    averages(st.topo.chip, f.each, f.chip_avg);
    std::vector<int> idx(f.each.size());
    std::iota(idx.begin(), idx.end(), 0);
    size_t top = std::min<size_t>(10, idx.size());
    // Only the first `top` entries need to be in order. Equal loads go by the lower CPU index, so
    // that idle CPUs do not swap places from pass to pass.
    std::partial_sort(idx.begin(), idx.begin() + top, idx.end(), [&](int a, int b) {
        double x = busy(f.each[a]), y = busy(f.each[b]);
        return x != y ? x > y : a < b;
    });
    f.busiest.assign(idx.begin(), idx.begin() + top);
}

void cpu_read() {
    // Visited for the panel or the verbose check; the check needs the totals only.
    proc_read(P_STAT);
    proc_cpu();
    if (!g.show_smp) return;
    cpu_figures& f = st.fig;
    // Set afresh on each read: it stays phys_none, and the heading shows no text, unless the
    // partition runs in shared processor mode.
    f.phys = cpu_figures::phys_none;
    if (!proc_lparcfg() || lparcfg.shared_processor_mode != 1) return;
    // Without a timebase nothing can be worked out yet, so this pass only looks it up and leaves
    // phys_none.
    if (lparcfg.timebase == -1) {
        timebase_lookup();
        return;
    }
    // A zero difference is sorted out before lpar_phys is called; it and a failed call both show
    // as "not available".
    f.phys = lparcfg.purr_diff == 0 || !lpar_phys(lparcfg.purr_diff, f.phys_used)
                 ? cpu_figures::phys_unknown
                 : cpu_figures::phys_value;
}

// Works out the percentages and tick differences of this pass. The machine total comes first
// because the verbose check needs it with the panel off; the rest is left as it was in that case.
void cpu_derive() {
    cpu_figures& f = st.fig;
    f.total = cpu_percent(p->cpu_total, q->cpu_total);
    if (!g.show_smp) return;
    // Only the screen waits. A capture has no first drawing that would end the wait.
    f.waiting = g.cursed && st.smp_first_time;
    f.each.resize(static_cast<size_t>(g.cpus));
    f.each_ticks.resize(static_cast<size_t>(g.cpus));
    for (int i = 0; i < g.cpus; i++) {
        f.each[i] = cpu_percent(p->cpuN[i], q->cpuN[i]);
        f.each_ticks[i] = tick_deltas(p->cpuN[i], q->cpuN[i]);
    }
    // Has to follow the loop above, as it averages and ranks f.each. Captures skip it because only
    // the compact forms use groups.
    if (g.cursed) group_figures(f);
    f.total_ticks = tick_deltas(p->cpu_total, q->cpu_total);
    // Peaks follow what the bars show: not raw ticks, not before the first deltas.
    if (g.show_rrd || g.show_raw || f.waiting) return;
    for (int i = 0; i < g.cpus; i++) note_peak(i + 1, f.each[i].user, f.each[i].sys, f.each[i].wait);
    note_group_peaks(f.core_avg, st.core_peak);
    note_group_peaks(f.chip_avg, st.chip_peak);
    // On a screen with a single CPU the machine's peak is left alone, since draw_rows shows no
    // average row then.
    if (!g.cursed || g.cpus > 1) note_peak(0, f.total.user, f.total.sys, f.total.wait);
}

void cpu_rows() {
    // g.max_cpus is the highest count that has headings, so CPUs that go away and come back do not
    // get a second one.
    if (g.cpus > g.max_cpus) {
        for (int n = g.max_cpus + 1; n <= g.cpus; n++) cpu_header_row(n);
        g.max_cpus = g.cpus;
    }
    // Written before the show_smp test, so a change is recorded with the panel off too. The first
    // change, from 4 to 8 CPUs, gives the heading and then row 001 ending in "cpuchg,4,8".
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
    // Raw ticks take the place of percentage rows, while RRD output is written beside raw ticks if
    // both are on. RRD file names count CPUs from 0, the rows from 1.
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

// Title, separator (with the physical CPU text) and the scale: rows 0 to 2.
void draw_heading(const cpu_figures& f) {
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
    // The text goes over the separator already printed in row 1, so it has to come after it.
    if (f.phys == cpu_figures::phys_unknown)
        mvwprintw(padsmp, 1, 29, " Phys. CPU used: <not available>");
    else if (f.phys == cpu_figures::phys_value)
        mvwprintw(padsmp, 1, 29, " Phys. CPU used:% 7.2f ", f.phys_used);
}

// The form with one row per CPU. With 8 CPUs the heading takes rows 0 to 2, the CPUs 3 to 10, then
// a line, the average and a line: 14 rows, the same as lay_out counts for this form.
void draw_rows(const cpu_figures& f) {
    // One row per CPU, however many there are now.
    if (padsmp && getmaxy(padsmp) < g.cpus + 6) wresize(padsmp, g.cpus + 8, getmaxx(padsmp));
    draw_heading(f);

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
    // With one CPU the average would repeat its row, so that row and its closing line are left
    // out.
    if (g.cpus > 1) {
        if (!f.waiting) one(0, g.cpus + 4, f.total, f.total_ticks);
        mvwprintw(padsmp, g.cpus + 5, 0, "%s", cpu_line);
        rows += 2;
    }
    place_pad(padsmp, rows);
}

// Another panel is on: the CPU panel keeps to its share of the rows.
bool cpu_panel_alone() {
    if (g.show_diskmap) return false;
    for (const section* s : section_table)
        if (s != &cpu_section && s->show && *s->show && !s->pads.empty()) return false;
    return true;
}

int largest(const std::vector<int>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Collects what choose_form needs. Cores and chips count only if their averages match the topology
// in size, because draw_compact_panel indexes averages and labels with the same k; otherwise they
// are not offered.
form_layout cpu_layout(const cpu_figures& f) {
    form_inputs in;
    in.cpus = g.cpus;
    if (static_cast<int>(f.core_avg.size()) == st.topo.core.count()) {
        in.cores = static_cast<int>(f.core_avg.size());
        in.core_label = largest(st.topo.core.label);
    }
    if (static_cast<int>(f.chip_avg.size()) == st.topo.chip.count()) {
        in.chips = static_cast<int>(f.chip_avg.size());
        in.chip_label = largest(st.topo.chip.label);
    }
    in.width = panel_width();
    in.budget = cpu_rows_budget(LINES, cpu_panel_alone());
    return choose_form(st.form, in);
}

// A line of '-' with `text` in it, `width` long.
void rule(int row, int width, const char* text) {
    // Text longer than `width` is kept whole; only shorter text is filled up with dashes.
    std::string r = std::string("--- ") + text + " ";
    if (static_cast<int>(r.size()) < width) r.resize(static_cast<size_t>(width), '-');
    mvwprintw(padsmp, row, 0, "%s", r.c_str());
}

// Draws the grid forms: the average at full width in row 3, a heading in row 4 and bars from row
// 5. These rows and the closing lines must agree with the 6 or 7 fixed rows lay_out counts, or
// l.rows, which sizes the pad, comes out wrong.
void draw_compact_panel(const cpu_figures& f, const form_layout& l) {
    if (padsmp && getmaxy(padsmp) < l.rows + 2) wresize(padsmp, l.rows + 2, getmaxx(padsmp));
    draw_heading(f);
    if (f.waiting) {
        mvwprintw(padsmp, 3, 0, "Avg");
        mvwprintw(padsmp, 3, 27, "| Please wait gathering data");
    } else
        draw_bar(padsmp, 0, 3, f.total.user, f.total.sys, f.total.wait, f.total.idle);
    const int cell = l.label + 1 + l.bar;
    const int width = std::max(static_cast<int>(strlen(cpu_line)), l.columns * cell);
    const char* wanted = form_name(st.form);
    char text[160];
    const bool grouped = l.form == form_core || l.form == form_chip;
    if (grouped)
        snprintf(text, sizeof text, "%d %s averaged, %d columns --- e: %s", l.items,
                 l.form == form_core ? "cores (named by first CPU)" : "chips", l.columns, wanted);
    else
        snprintf(text, sizeof text, "%d CPUs, %d columns: U user s sys W wait > peak --- e: %s",
                 l.items, l.columns, wanted);
    rule(4, width, text);
    // Fills the grid row by row: with 4 columns, item 5 goes to the second row, second column.
    // While waiting it draws empty bars without a marker, so the labels already show.
    auto place = [&](int first_row, int k, int label, const cpu_pct& c, double peak) {
        draw_compact(padsmp, first_row + k / l.columns, (k % l.columns) * cell, l.label, label,
                     l.bar, f.waiting ? cpu_pct{} : c, f.waiting ? -1 : peak);
    };
    int row = 5;
    if (!grouped) {
        for (int i = 0; i < l.items; i++)
            place(row, i, i + 1, i < static_cast<int>(f.each.size()) ? f.each[i] : cpu_pct{},
                  i + 1 < static_cast<int>(cpu_peak.size()) ? cpu_peak[i + 1] : 0);
        row += (l.items + l.columns - 1) / l.columns;
    } else {
        const cpu_groups& gr = l.form == form_core ? st.topo.core : st.topo.chip;
        const std::vector<cpu_pct>& avg = l.form == form_core ? f.core_avg : f.chip_avg;
        const std::vector<double>& peak = l.form == form_core ? st.core_peak : st.chip_peak;
        for (int k = 0; k < l.items; k++)
            place(row, k, gr.label[k], avg[k], k < static_cast<int>(peak.size()) ? peak[k] : 0);
        // Rounds up, so a last row that is only partly filled still counts: 10 items in 4 columns
        // take 3 rows.
        row += (l.items + l.columns - 1) / l.columns;
        snprintf(text, sizeof text, "the %d busiest CPUs", l.busiest);
        rule(row++, width, text);
        // While waiting the busiest list is not drawn, but its rows are still counted, so the
        // panel keeps its height when the figures arrive.
        if (!f.waiting)
            for (int k = 0; k < l.busiest && k < static_cast<int>(f.busiest.size()); k++) {
                int i = f.busiest[k];
                place(row, k, i + 1, f.each[i],
                      i + 1 < static_cast<int>(cpu_peak.size()) ? cpu_peak[i + 1] : 0);
            }
        row += (l.busiest + l.columns - 1) / l.columns;
    }
    // `width` is at least the length of cpu_line, so this only ever adds dashes.
    std::string close = cpu_line;
    close.resize(static_cast<size_t>(width), '-');
    mvwprintw(padsmp, row, 0, "%s", close.c_str());
    place_pad(padsmp, row + 1);
}

void cpu_draw() {
    if (!g.show_smp) return;
    const cpu_figures& f = st.fig;
    form_layout l;  // raw ticks are text rows, one per CPU
    if (!g.show_raw) l = cpu_layout(f);
    if (l.form == form_rows)
        draw_rows(f);
    else
        draw_compact_panel(f, l);
    // The wait text has now been drawn once, so the next derive clears fig.waiting.
    st.smp_first_time = 0;
}

void cpu_first_pass() {
    st.smp_first_time = 1;
    st.bbbr_line = 0;
}

// Assigning to st keeps the object in place, so the reference cpu_peak stays bound, now to an
// empty vector. The peak readers test its size, and the next cpu_pass_start fills it again. The
// chosen form goes back to auto.
void cpu_reset() {
    stat_reset();
    st = cpu_state{};
}

void cpu_key(char c) {
    if (c == '0') {
        std::fill(cpu_peak.begin(), cpu_peak.end(), 0.0);
        std::fill(st.core_peak.begin(), st.core_peak.end(), 0.0);
        std::fill(st.chip_peak.begin(), st.chip_peak.end(), 0.0);
    }
    if (c == 'e') {
        // Steps to the next form and wraps round after the last; the panel is switched on so that
        // the choice can be seen.
        st.form = static_cast<cpu_form>((st.form + 1) % form_count);
        g.show_smp = 1;
    }
}

}  // namespace

void cpu_waited() { st.smp_first_time = 0; }

namespace {
const section_pad cpu_pads[] = {{&padsmp, 256, 150, "CPU Utilisation", [] { return g.show_smp != 0; }}};
const char* const cpu_help[] = {
    "\tc   = CPU by processor stats with bar graphs",
    "\te   = CPU panel form: auto, one per row, columns, per core, per chip (many CPUs)"};
const panel_words cpu_words[] = {{5, 0, "c = CPU by processor"}};
}  // namespace

// Also enabled for the verbose check, so read and derive run with the panel off; they test
// g.show_smp themselves and stop after the totals.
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
    .keys = "CcZe",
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
int cpu_form_wanted() { return st.form; }
cpu_figures& cpu_replay_figures() { return st.fig; }
std::vector<double>& cpu_peak = st.peak;

// Needs n + 1 entries because entry 0 is the machine. New entries start at 0 and existing peaks
// are kept.
void cpu_tables(int n) {
    cpu_records(n);
    if (static_cast<int>(cpu_peak.size()) < n + 1) cpu_peak.resize(n + 1, 0.0);
}

// nice is worked out first because it is taken off the user difference: 50 user ticks with 8 nice
// ticks give user 42 and nice 8.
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
    // Noted before drawing, so that the marker already covers this pass.
    note_peak(cpu_no, user, kernel, iowait);
    if (!g.cursed)
        pct_row(cpu_no, {user, kernel, iowait, idle});
    else
        draw_bar(pad, cpu_no, row, user, kernel, iowait, idle);
}

void save_smp(WINDOW* pad, int cpu_no, int row, const cpu_ticks& t) {
    // On the screen the row is text on `pad`; otherwise it becomes a capture row and `pad` is not
    // touched, which is why cpu_rows can pass null.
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

namespace vrix {

// Scales 100 % to `cells`: with 20 cells, user 33 gives 6 U and system 9 gives 1 s, and a peak of
// 40 puts the marker in cell 8, counted from 0.
void draw_compact(WINDOW* pad, int row, int col, int label_width, int label, int cells,
                  const cpu_pct& c, double peak) {
    mvwprintw(pad, row, col, "%*d|", label_width, label);
    wmove(pad, row, col + label_width + 1);
    struct part {
        double pct;
        char c;
        int pair;
    } parts[] = {{c.user, 'U', 9}, {c.sys, 's', 8}, {c.wait, 'W', 10}};
    int room = cells;
    for (const auto& pt : parts) {
        int n = trunc_pct(pt.pct * cells / 100.0);
        n = n < 0 ? 0 : n > room ? room : n;
        room -= n;
        for (int k = 0; k < n; k++) {
            colour_on(pad, pt.pair);
            wprintw(pad, "%c", pt.c);
            colour_off(pad);
        }
    }
    if (peak < 0) return;
    // Just past the peak's extent, held inside the bar.
    int at = trunc_pct(peak * cells / 100.0);
    // A peak of 100 would fall one cell past the end and overwrite the next column's label, so it
    // is held in the last cell.
    at = at < 0 ? 0 : at > cells - 1 ? cells - 1 : at;
    mvwprintw(pad, row, col + label_width + 1 + at, ">");
}

}  // namespace vrix
