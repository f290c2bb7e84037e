// Long-term CPU graph: the last 72 passes of the machine's CPU use.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

typedef struct _win_st WINDOW;

#include "sections/section.h"

namespace vrix {

inline constexpr int max_snaps = 72;

struct cpu_snap_rec {
    double user = 0;
    double kernel = 0;
    double iowait = 0;
    double idle = 0;
};

extern cpu_snap_rec cpu_snap[max_snaps];
extern int next_cpu_snap;
extern int cpu_snap_all;

void plot_save(double user, double kernel, double iowait, double idle);
// Average user + kernel per cent of the samples held (0 with none).
int snap_average();
void snap_clear();
// What cell j (0 the bottom, 19 the top) of a sample's column shows: 'U', 's', 'w' or ' '.
char snap_cell(const cpu_snap_rec& s, int j);
void plot_snap(WINDOW* pad);
void longterm_step();
void longterm_reset();
extern const section longterm_section;

}  // namespace vrix
