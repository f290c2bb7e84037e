#include "sections/kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/capture.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/cpu.h"

namespace vrix {

int proc_first_time = 1;

void kernel_reset() { proc_first_time = 1; }

void parse_uptime(const char* line, cpu_stat& r) {
    r.uptime = 0;
    r.idletime = 0;
    if (!line || !*line) return;
    r.uptime = strtof(line, nullptr);
    if (const char* blank = strchr(line, ' ')) r.idletime = strtof(blank + 1, nullptr);
}

void parse_loadavg(const char* line, cpu_stat& r) {
    if (!line || !*line) return;
    sscanf(line, "%f %f %f", &r.mins1, &r.mins5, &r.mins15);
}

void proc_kernel() {
    const proc_file& up = proc[P_UPTIME];
    const proc_file& la = proc[P_LOADAVG];
    parse_uptime(up.line.empty() ? nullptr : up.line[0], p->cpu_total);
    parse_loadavg(la.line.empty() ? nullptr : la.line[0], p->cpu_total);
}

day_split split_seconds(float seconds) {
    day_split d;
    d.days = static_cast<int>(seconds / 60.0f / 60.0f / 24.0f);
    float rest = seconds - static_cast<float>(d.days) * 24.0f * 60.0f * 60.0f;
    d.hours = static_cast<int>(rest / 60.0f / 60.0f);
    d.minutes = static_cast<int>((rest - static_cast<float>(d.hours) * 3600.0f) / 60.0f);
    return d;
}

float average_cpu_use(float uptime, float idletime, int cpus) {
    if (uptime == 0.0f) return 0.0f;
    if (cpus < 1) cpus = 1;
    float idle = idletime / static_cast<float>(cpus);
    return (uptime - idle) / uptime * 100.0f;
}

void kernel_header_rows() {
    fprintf(fp, "PROC,Processes %s,Runnable,Blocked,pswitch,syscall,read,write,fork,exec,sem,msg\n",
            g.run_name.c_str());
}

namespace {
double rate(long long now, long long before) {
    return static_cast<double>(static_cast<float>(now - before)) / g.elapsed;
}
}  // namespace

void kernel_step() {
    proc_read(P_STAT);
    proc_cpu();
    proc_read(P_UPTIME);
    proc_read(P_LOADAVG);
    proc_kernel();
    const cpu_stat& n = p->cpu_total;
    if (g.cursed) {
        const cpu_stat& o = q->cpu_total;
        day_split up = split_seconds(n.uptime), idle = split_seconds(n.idletime);
        title_bar(padker, "Kernel Stats");
        mvwprintw(padker, 1, 1, "RunQueue       %8lld   Load Average    CPU use since boot time",
                  n.running);
        mvwprintw(padker, 2, 1,
                  "ContextSwitch  %8.1f    1 mins %5.2f    Uptime Days=%3d Hours=%2d Mins=%2d",
                  rate(n.ctxt, o.ctxt), n.mins1, up.days, up.hours, up.minutes);
        mvwprintw(padker, 3, 1,
                  "Forks          %8.1f    5 mins %5.2f    Idle   Days=%3d Hours=%2d Mins=%2d",
                  rate(n.procs, o.procs), n.mins5, idle.days, idle.hours, idle.minutes);
        mvwprintw(padker, 4, 1, "Interrupts     %8.1f   15 mins %5.2f    Average CPU use=%6.2f%%",
                  rate(n.intr, o.intr), n.mins15, average_cpu_use(n.uptime, n.idletime, g.cpus));
        place_pad(padker, 5);
        return;
    }
    if (proc_first_time) {
        q->cpu_total.ctxt = n.ctxt;
        q->cpu_total.procs = n.procs;
    }
    const cpu_stat& o = q->cpu_total;
    double run = static_cast<double>(n.running), blk = static_cast<double>(n.blocked);
    double pswitch = rate(n.ctxt, o.ctxt), fork = rate(n.procs, o.procs);
    if (g.show_rrd)
        fprintf(fp, "rrdtool update proc.rrd %s:%.0f:%.0f:%.1f:%.1f:%.1f:%.1f:%.1f:%.1f:%.1f:%.1f\n",
                tag(), run, blk, pswitch, -1.0, -1.0, -1.0, fork, -1.0, -1.0, -1.0);
    else
        fprintf(fp, "PROC,%s,%.0f,%.0f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f\n", tag(), run, blk,
                pswitch, -1.0, -1.0, -1.0, fork, -1.0, -1.0, -1.0);
    proc_first_time = 0;
}

const section kernel_section = {
    "kernel", [] { return g.show_kernel != 0; }, nullptr, nullptr, kernel_step, kernel_step, 3,
    kernel_header_rows, [] { proc_first_time = 1; }, kernel_reset, nullptr, nullptr};

}  // namespace vrix
