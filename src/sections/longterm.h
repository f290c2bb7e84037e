// Long-term CPU graph: the last 72 passes of the machine's CPU use.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

typedef struct _win_st WINDOW;

#include "sections/section.h"

namespace vrix {

inline constexpr int max_snaps = 72;
inline constexpr int snap_rows = 20;  // 5 % each

struct cpu_snap_rec {
    double user = 0;
    double kernel = 0;
    double iowait = 0;
    double idle = 0;
};

// The samples held, oldest overwritten first.
struct snap_ring {
    cpu_snap_rec snap[max_snaps];
    int next = 0;  // slot of the next sample
    int all = 0;   // every slot holds a sample
};

// What one drawing shows; the panel reads only this.
struct longterm_figures {
    char cell[max_snaps][snap_rows] = {};  // snap_cell of each slot, bottom up
    int cursor = 0;
    int average = 0;
    int dotline = 0;  // reference line at 10 % times this (0: none)
};

const snap_ring& snaps();
void plot_save(double user, double kernel, double iowait, double idle);
// Average user + kernel per cent of the samples held (0 with none), each
// step's sum truncated and held to what an int keeps.
int snap_average();
void snap_clear();
// What cell j (0 the bottom, 19 the top) of a sample's column shows: 'U', 's', 'w' or ' '.
char snap_cell(const cpu_snap_rec& s, int j);
// The figures of the samples held; takes the reference-line request (g.dotline).
longterm_figures snap_figures();
void plot_snap(WINDOW* pad, const longterm_figures& f);
extern const section longterm_section;

}  // namespace vrix
