// Top processes: the processes of p ranked by what they used since q, the
// "Top Processes" panel and the TOP rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <limits>
#include <string>
#include <vector>

#include "model/records.h"
#include "sections/proc.h"
#include "sections/section.h"

namespace vrix {

// One process found in both snapshots, with its figures over the interval.
struct topper {
    const procsinfo* pi = nullptr;  // its reading of this pass
    int index = 0;                  // its slot in the table ranked
    int other = 0;                  // rank_processes: its slot in the table before
    double size = 0;                // resident pages now
    double io = 0;  // read and write KB/s together (form 5, captures); -1 not known
    int time = 0;                   // CPU ticks used
    double cpu = 0, usr = 0, sys = 0;  // per cent of one CPU
    int minflt = 0, majflt = 0;        // per second
    unsigned long long iowait = 0;     // block I/O wait ticks
    // Its io file, read only where it is shown or written.
    io_status io_state = io_status::absent;
    io_rate rate{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                 std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    bool has_cgroup = false;  // its cgroup file was read (captures)
    std::string cgroup;
};

// Each process of now[0..n) matched to the first slot of before[0..m) with
// its pid and start time, its figures over `elapsed` seconds, ordered for
// form `mode` (4 by resident size, others by CPU; ties by pid). New
// processes are left out, and every process when `elapsed` is not a
// positive number. CPU per cent is held to 100 per thread.
void rank_processes(const procsinfo* now, int n, const procsinfo* before, int m, double elapsed,
                    int mode, std::vector<topper>& into);

// Form 5's order: read and write KB/s together, largest first; processes
// without a rate (no earlier reading, no permission) last; ties by CPU, then pid.
void rank_by_io(std::vector<topper>& entries);

// KB per statm page (the system's page size unless a test sets it).
int& top_page_kb();
// Clock ticks per second (the system's unless a test sets it).
long& top_ticks_per_second();
extern const section top_section;

}  // namespace vrix
