// Pressure stall information: "/proc/pressure/{cpu,memory,io}", the Pressure
// Stall panel and the PSI rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "sections/section.h"

namespace vrix {

// One "some" or "full" line. An average the text did not give (or gave as
// no finite number) is NaN.
struct psi_line {
    bool present = false;
    double avg10 = __builtin_nan(""), avg60 = __builtin_nan(""), avg300 = __builtin_nan("");
    bool has_total = false;
    unsigned long long total = 0;  // microseconds stalled since boot
};

// One file's reading.
struct psi_reading {
    bool read = false;  // the file could be read
    psi_line some, full;
};

// The lines of one pressure file; the first "some" and the first "full" line count.
psi_reading parse_pressure(const char* text);

// Per cent of `elapsed` seconds spent stalled, from two readings of a total=
// counter; NaN when either has none, or the counter went back.
double stall_percent(const psi_line& now, const psi_line& before, double elapsed);

enum psi_resource { psi_cpu, psi_memory, psi_io, psi_resources };

// What one pass derives; the panel and the row read only this.
struct psi_figures {
    struct kind {
        bool present = false;
        double avg10 = __builtin_nan(""), avg60 = __builtin_nan(""), avg300 = __builtin_nan("");
        double stall = __builtin_nan("");  // per cent of the interval
    };
    struct resource {
        bool read = false;
        kind some, full;
    };
    resource r[psi_resources];
    bool any = false;  // one of the files could be read
};

const psi_figures& psi_derived();
extern int show_psi;
extern const section psi_section;

}  // namespace vrix
