// Kernel and load: uptime, load averages, run queue, context switches and forks.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "sections/section.h"

namespace vrix {

struct cpu_stat;

// Days, hours and minutes of a number of seconds.
struct day_split {
    int days = 0;
    int hours = 0;
    int minutes = 0;
};
// Each part is held to what an int keeps (NaN gives 0).
day_split split_seconds(float seconds);
// Per cent of the time since boot the CPUs were busy; `idletime` is summed
// over all `cpus` CPUs, as the kernel counts it. 0 with no uptime.
float average_cpu_use(float uptime, float idletime, int cpus);

// What one pass derives; the panel and the rows read only this.
struct kernel_figures {
    long long running = 0, blocked = 0;
    double pswitch = 0, forks = 0, interrupts = 0;  // per second
    float mins1 = 0, mins5 = 0, mins15 = 0;
    day_split up, idle;
    float average_use = 0;
};

// Parsers of the first line of "/proc/uptime" and of "/proc/loadavg".
void parse_uptime(const char* line, cpu_stat& r);
void parse_loadavg(const char* line, cpu_stat& r);
void proc_kernel();
void kernel_header_rows();
// Replay fills the figures from a capture's rows.
kernel_figures& kernel_replay_figures();
extern const section kernel_section;

}  // namespace vrix
