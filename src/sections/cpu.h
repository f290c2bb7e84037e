// CPU utilisation: per-CPU and machine percentages, the CPU Utilisation panel
// and the CPU/CPU_ALL/CPUTICKS/BBBR rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif
#include <vector>

#include "model/stat.h"
#include "sections/section.h"

// Keeps curses out of every unit that includes this header.
typedef struct _win_st WINDOW;

namespace vrix {

// Tick differences of one CPU between two readings (user without nice).
struct cpu_ticks {
    long user = 0, sys = 0, wait = 0, idle = 0, nice = 0, irq = 0, softirq = 0, steal = 0;
};

// What one pass derives; the panel and the rows read only this.
struct cpu_figures {
    std::vector<cpu_pct> each;  // CPU n at n - 1
    cpu_pct total;
    std::vector<cpu_ticks> each_ticks;
    cpu_ticks total_ticks;
    bool waiting = false;  // first drawing: no differences yet
    enum { phys_none, phys_unknown, phys_value } phys = phys_none;
    double phys_used = 0;
    // Averages of the cores and chips (empty without their topology) and the
    // ten busiest CPUs (indexes into `each`), for the compact forms.
    std::vector<cpu_pct> core_avg, chip_avg;
    std::vector<int> busiest;
};

extern std::vector<double>& cpu_peak;  // entry 0 the machine, n CPU n
extern const char* const cpu_line;
// The panel's wait for its first drawing was shown (by the section table).
void cpu_waited();

extern const section cpu_section;

const cpu_figures& cpu_derived();
// Replay fills the figures from a capture's rows.
cpu_figures& cpu_replay_figures();
void cpu_header_rows();
// Size the per-CPU records and peaks for n CPUs (never shrinks them).
void cpu_tables(int n);

// Raises the peak of cpu_no (0 the machine) to what its bar shows.
void note_peak(int cpu_no, double user, double kernel, double iowait);
// One bar row (cpu_no 0 the machine) or its capture row; updates cpu_peak.
void plot_smp(WINDOW* pad, int cpu_no, int row, double user, double kernel, double iowait,
              double idle);
// Raw tick differences as text or CPUTICKS rows.
void save_smp(WINDOW* pad, int cpu_no, int row, const cpu_ticks& t);
cpu_ticks tick_deltas(const cpu_stat& now, const cpu_stat& before);

// The form the "e" key chose (form_auto: the first that fits), as an int to
// keep the header light.
int cpu_form_wanted();
// One compact bar: label, "|", `cells` of user/sys/wait letters for 100 %,
// the peak marker (negative: none).
void draw_compact(WINDOW* pad, int row, int col, int label_width, int label, int cells,
                  const cpu_pct& c, double peak);

}  // namespace vrix
