#include "sections/cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/capture.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/lpar.h"

namespace vrix {

std::vector<double> cpu_peak;
int smp_first_time = 1;
int bbbr_line = 0;
const char* const cpu_line =
    "---------------------------+-------------------------------------------------+";

namespace {
int ticks_first_time = 1;  // CPUTICKS header rows not written yet

// Whole per cent towards zero; figures from implausible deltas are held to a
// range an int keeps.
int trunc_pct(double v) {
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

}  // namespace

void cpu_reset() {
    stat_reset();
    cpu_peak.clear();
    smp_first_time = 1;
    bbbr_line = 0;
    ticks_first_time = 1;
}

void cpu_tables(int n) {
    cpu_records(n);
    if (static_cast<int>(cpu_peak.size()) < n + 1) cpu_peak.resize(n + 1, 0.0);
}

void plot_smp(WINDOW* pad, int cpu_no, int row, double user, double kernel, double iowait,
              double idle) {
    if (g.show_rrd) return;
    if (cpu_no >= 0 && cpu_no < static_cast<int>(cpu_peak.size()) &&
        user + kernel + iowait > cpu_peak[cpu_no])
        cpu_peak[cpu_no] =
            2.0 * (trunc_pct(user) / 2 + trunc_pct(kernel) / 2 + trunc_pct(iowait) / 2);
    if (!g.cursed) {
        if (user < 0 || kernel < 0 || iowait < 0 || idle < 0 || idle > 100)
            user = kernel = iowait = idle = 0;
        if (cpu_no == 0)
            fprintf(fp, "CPU_ALL,%s,%.1lf,%.1lf,%.1lf,%.1lf,,%d\n", tag(), user, kernel, iowait,
                    idle, g.cpus);
        else
            fprintf(fp, "CPU%03d,%s,%.1lf,%.1lf,%.1lf,%.1lf\n", cpu_no, tag(), user, kernel,
                    iowait, idle);
        return;
    }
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

void save_smp(WINDOW* pad, int cpu_no, int row, long user, long kernel, long iowait, long idle,
              long nice, long irq, long softirq, long steal) {
    if (g.cursed) {
        mvwprintw(pad, row, 0,
                  "%3d usr=%4ld sys=%4ld wait=%4ld idle=%4ld steal=%2ld nice=%4ld irq=%2ld "
                  "sirq=%2ld\n",
                  cpu_no, user, kernel, iowait, idle, steal, nice, irq, softirq);
        return;
    }
    if (ticks_first_time) {
        fprintf(fp, "CPUTICKS_ALL,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n");
        fprintf(fp, "CPUTICKS%03d,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n", cpu_no);
        ticks_first_time = 0;
    }
    if (cpu_no == 0)
        fprintf(fp, "CPUTICKS_ALL,%s,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld\n", tag(), user, kernel,
                iowait, idle, nice, irq, softirq, steal);
    else
        fprintf(fp, "CPUTICKS%03d,%s,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld\n", cpu_no, tag(), user,
                kernel, iowait, idle, nice, irq, softirq, steal);
}

namespace {
void cpu_header_row(int n) {
    fprintf(fp, "CPU%03d,CPU %d %s,User%%,Sys%%,Wait%%,Idle%%\n", n, n, g.run_name.c_str());
}
}  // namespace

void cpu_header_rows() {
    for (int n = 1; n <= g.cpus; n++) cpu_header_row(n);
    fprintf(fp, "CPU_ALL,CPU Total %s,User%%,Sys%%,Wait%%,Idle%%,Busy,CPUs\n", g.run_name.c_str());
}

namespace {
void count_changes() {
    if (!g.cursed && g.cpus > g.max_cpus) {
        for (int n = g.max_cpus + 1; n <= g.cpus; n++) cpu_header_row(n);
        g.max_cpus = g.cpus;
    }
    if (g.old_cpus == g.cpus) return;
    if (!g.cursed) {
        if (bbbr_line == 0) {
            fprintf(fp, "BBBR,0,Reconfig,action,old,new\n");
            bbbr_line = 1;
        }
        fprintf(fp, "BBBR,%03d,%s,cpuchg,%d,%d\n", bbbr_line, tag(), g.old_cpus, g.cpus);
        bbbr_line++;
    } else if (g.cpus < g.old_cpus) {
        // Through the old panel's last row, so no stale "Avg" or rule lingers.
        for (int n = g.cpus; n <= g.old_cpus + 1; n++)
            mvwprintw(padsmp, n + 4, 0, "%84s", "");
    }
}

void phys_cpu_text() {
    if (!proc_lparcfg() || lparcfg.shared_processor_mode != 1) return;
    if (lparcfg.timebase == -1) {
        timebase_lookup();
        return;
    }
    if (!g.cursed) return;
    double used = 0;
    if (lparcfg.purr_diff == 0 || !lpar_phys(lparcfg.purr_diff, used))
        mvwprintw(padsmp, 1, 29, " Phys. CPU used: <not available>");
    else
        mvwprintw(padsmp, 1, 29, " Phys. CPU used:% 7.2f ", used);
}

void row_of(int cpu_no, int row, const cpu_stat& now, const cpu_stat& before) {
    if (g.show_raw) {
        save_smp(padsmp, cpu_no, row,
                 static_cast<long>(delta32(now.user, before.user)) - delta32(now.nice, before.nice),
                 delta32(now.sys, before.sys), delta32(now.wait, before.wait),
                 delta32(now.idle, before.idle), delta32(now.nice, before.nice),
                 delta32(now.irq, before.irq), delta32(now.softirq, before.softirq),
                 delta32(now.steal, before.steal));
    } else {
        cpu_pct c = cpu_percent(now, before);
        plot_smp(padsmp, cpu_no, row, c.user, c.sys, c.wait, c.idle);
    }
}
}  // namespace

void cpu_step() {
    count_changes();
    if (!g.show_smp) return;
    if (g.cursed) {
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
    }
    proc_read(P_STAT);
    proc_cpu();
    phys_cpu_text();

    bool waiting = g.cursed && smp_first_time;
    for (int i = 0; i < g.cpus; i++) {
        if (waiting)
            mvwprintw(padsmp, i + 3, 27, "| Please wait gathering data");
        else
            row_of(i + 1, i + 3, p->cpuN[i], q->cpuN[i]);
        if (g.show_rrd) {
            cpu_pct c = cpu_percent(p->cpuN[i], q->cpuN[i]);
            fprintf(fp, "rrdtool update cpu%02d.rrd %s:%.1f:%.1f:%.1f:%.1f\n", i, tag(), c.user,
                    c.sys, c.wait, c.idle);
        }
    }
    if (g.cursed) mvwprintw(padsmp, g.cpus + 3, 0, "%s", cpu_line);
    if (g.show_rrd) {
        cpu_pct c = cpu_percent(p->cpu_total, q->cpu_total);
        fprintf(fp, "rrdtool update cpu.rrd %s:%.1f:%.1f:%.1f:%.1f\n", tag(), c.user, c.sys,
                c.wait, c.idle);
    }
    int rows = g.cpus + 4;
    if (!g.cursed || g.cpus > 1) {
        if (!waiting) row_of(0, g.cpus + 4, p->cpu_total, q->cpu_total);
        if (g.cursed) mvwprintw(padsmp, g.cpus + 5, 0, "%s", cpu_line);
        rows += 2;
    }
    if (g.cursed) {
        place_pad(padsmp, rows);
        smp_first_time = 0;
    }
}

}  // namespace vrix
