// CPU utilisation: "/proc/stat" reader, per-CPU and machine percentages,
// the CPU Utilisation panel and the CPU/CPU_ALL/CPUTICKS/BBBR rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif
#include <vector>

#include "model/stat.h"

// Keeps curses out of every unit that includes the snapshot record.
typedef struct _win_st WINDOW;

namespace vrix {

extern std::vector<double> cpu_peak;  // entry 0 the machine, n CPU n
extern int smp_first_time;
extern int bbbr_line;
extern const char* const cpu_line;

void cpu_header_rows();
void cpu_step();
void cpu_reset();
// Size the per-CPU records and peaks for n CPUs (never shrinks them).
void cpu_tables(int n);

// One bar row (cpu_no 0 the machine) or its capture row; updates cpu_peak.
void plot_smp(WINDOW* pad, int cpu_no, int row, double user, double kernel, double iowait,
              double idle);
// Raw tick deltas as text or CPUTICKS rows.
void save_smp(WINDOW* pad, int cpu_no, int row, long user, long kernel, long iowait, long idle,
              long nice, long irq, long softirq, long steal);

}  // namespace vrix
