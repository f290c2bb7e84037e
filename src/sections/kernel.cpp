/*
 * Reads the kernel's counters, uptime and load averages on each pass, turns them into one set of
 * figures, and shows those as a panel or writes them as a capture row. The read step fills
 * p->cpu_total, and the derive step compares it with q->cpu_total and stores the result in st.fig.
 * Drawing and row writing take their numbers from st.fig alone, so derive has to run before
 * either. st also carries two flags from pass to pass, which deal with the first capture row
 * having nothing earlier to be compared with.
 */
#include "sections/kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/schema.h"
#include "capture/tags.h"
#include "model/arith.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/replay.h"
#include "sections/cpu.h"

namespace vrix {

namespace {

struct kernel_state {
    int first_time = 1;      // the first capture row has no rates
    bool self_based = false;  // last pass's rates were measured against itself
    kernel_figures fig;
};
kernel_state st;

const tag_def proc_def = make_def(tags::proc);
const tag_decl* const kernel_tags[] = {&tags::proc};

// The difference goes through float first, so it is exact up to 16777216 and rounded beyond that.
// A counter that grew by 5000 with g.elapsed at 2 gives 2500.
double rate(long long now, long long before) {
    return static_cast<double>(static_cast<float>(counter_diff(now, before))) / g.elapsed;
}

}  // namespace

// Both fields are cleared first, so a missing line gives 0, which average_cpu_use takes as no
// uptime. With no blank in the line only idletime stays 0.
void parse_uptime(const char* line, cpu_stat& r) {
    r.uptime = 0;
    r.idletime = 0;
    if (!line || !*line) return;
    r.uptime = strtof(line, nullptr);
    if (const char* blank = strchr(line, ' ')) r.idletime = strtof(blank + 1, nullptr);
}

// Unlike parse_uptime, a missing line leaves the earlier averages standing, and a line that
// converts only in part changes only the leading fields.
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

// Each part is cut down to a whole number and taken off before the next is worked out; leftover
// seconds are dropped. 93784 seconds give 1 day with 7384 left, then 2 hours with 184 left, then 3
// minutes.
day_split split_seconds(float seconds) {
    day_split d;
    d.days = clamp_cast<int>(seconds / 60.0f / 60.0f / 24.0f);
    float rest = seconds - static_cast<float>(d.days) * 24.0f * 60.0f * 60.0f;
    d.hours = clamp_cast<int>(rest / 60.0f / 60.0f);
    d.minutes = clamp_cast<int>((rest - static_cast<float>(d.hours) * 3600.0f) / 60.0f);
    return d;
}

// With an uptime of 1000, an idletime of 3000 and 4 CPUs, each CPU was idle for 750 on average, so
// the result is 25. The result is not clamped: idle time above the uptime gives a negative figure.
float average_cpu_use(float uptime, float idletime, int cpus) {
    if (uptime == 0.0f) return 0.0f;
    if (cpus < 1) cpus = 1;
    float idle = idletime / static_cast<float>(cpus);
    return (uptime - idle) / uptime * 100.0f;
}

void kernel_header_rows() { out().header(proc_def, g.run_name.c_str()); }

namespace {

// Has to run before kernel_read, since copying later would overwrite the fresh reading with the
// old one.
void kernel_pass_start() {
    // A pass measured against itself leaves its reading as the next one's
    // start, so counters that go unread now show no change.
    if (!st.self_based) return;
    st.self_based = false;
    p->cpu_total.ctxt = q->cpu_total.ctxt;
    p->cpu_total.procs = q->cpu_total.procs;
}

void kernel_read() {
    proc_read(P_STAT);
    proc_cpu();
    proc_read(P_UPTIME);
    proc_read(P_LOADAVG);
    proc_kernel();
}

// When self is true, n and o are the same reading, so all three rates come out as 0. On screen
// (g.cursed) first_time is neither used nor cleared, and rates are always taken against q.
void kernel_derive() {
    const cpu_stat& n = p->cpu_total;
    // Counts since boot are no rate: the first capture row is measured against itself.
    bool self = !g.cursed && st.first_time;
    const cpu_stat& o = self ? n : q->cpu_total;
    kernel_figures& f = st.fig;
    f.running = n.running;
    f.blocked = n.blocked;
    f.pswitch = rate(n.ctxt, o.ctxt);
    f.forks = rate(n.procs, o.procs);
    f.interrupts = rate(n.intr, o.intr);
    f.mins1 = n.mins1;
    f.mins5 = n.mins5;
    f.mins15 = n.mins15;
    f.up = split_seconds(n.uptime);
    // The kernel sums idle time over the CPUs: per CPU, as the average beside it.
    f.idle = split_seconds(n.idletime / static_cast<float>(g.cpus < 1 ? 1 : g.cpus));
    f.average_use = average_cpu_use(n.uptime, n.idletime, g.cpus);
    if (self) st.self_based = true;
    if (!g.cursed) st.first_time = 0;
}

void kernel_draw() {
    const kernel_figures& f = st.fig;
    title_bar(padker, "Kernel Stats");
    mvwprintw(padker, 1, 1, "RunQueue       %8lld   Load Average    CPU use since boot time",
              f.running);
    mvwprintw(padker, 2, 1,
              "ContextSwitch  %8.1f    1 mins %5.2f    Uptime Days=%3d Hours=%2d Mins=%2d",
              f.pswitch, f.mins1, f.up.days, f.up.hours, f.up.minutes);
    mvwprintw(padker, 3, 1,
              "Forks          %8.1f    5 mins %5.2f    Idle   Days=%3d Hours=%2d Mins=%2d",
              f.forks, f.mins5, f.idle.days, f.idle.hours, f.idle.minutes);
    mvwprintw(padker, 4, 1, "Interrupts     %8.1f   15 mins %5.2f    Average CPU use=%6.2f%%",
              f.interrupts, f.mins15, f.average_use);
    place_pad(padker, 5);
}

// Values are matched to proc_def by position, so forks must stay seventh, after the three -1
// places. Blocked appears here but not on the panel, while interrupts are only on the panel.
void kernel_rows() {
    const kernel_figures& f = st.fig;
    // The kernel gives no system call, read, write, exec, semaphore or message counts.
    const value v[] = {static_cast<double>(f.running), static_cast<double>(f.blocked), f.pswitch,
                       -1.0, -1.0, -1.0, f.forks, -1.0, -1.0, -1.0};
    out().row(proc_def, v);
}

}  // namespace

namespace {
const section_pad kernel_pads[] = {{&padker, 5, 150, "Kernel Stats"}};
const char* const kernel_help[] = {"\tk   = Kernel Internal stats"};
const panel_words kernel_words[] = {{9, 0, "k = Kernel stats & loadavg"}};
}  // namespace

const section kernel_section = {
    .name = "kernel",
    .enabled = [] { return g.show_kernel != 0; },
    .read = kernel_read,
    .derive = kernel_derive,
    .draw = kernel_draw,
    .rows = kernel_rows,
    .header_rank = 3,
    .header_rows = kernel_header_rows,
    .first_pass = [] { st.first_time = 1; },
    .reset = [] { st = kernel_state{}; },
    .pass_start = kernel_pass_start,
    .show = &g.show_kernel,
    .capture_show = 1,
    .keys = "Kk",
    .pads = kernel_pads,
    .rates = true,
    .startup_read = true,
    .help_rank = 8,
    .help_lines = kernel_help,
    .panel_help = kernel_words,
    .tags = kernel_tags,
    .replay = replay_kernel_panel,
    .replay_marks = replay_kernel_marks,
};

// Hands out the very object kernel_draw reads, so figures written through it are what the panel
// shows until kernel_derive next overwrites them.
kernel_figures& kernel_replay_figures() { return st.fig; }

}  // namespace vrix
