// The two snapshots and the pointers that alternate between them.
#pragma once
#include <ctime>
#include <vector>

#include "model/records.h"
#include "model/stat.h"

namespace vrix {

struct data {
    cpu_stat cpu_total;
    std::vector<cpu_stat> cpuN;  // one per logical CPU, sized from the count found
    mem_stat mem;
    vm_stat vm;
    nfs_stat nfs;
    // The process table: its size is its capacity (grown, never shrunk);
    // procs_read slots were filled at the pass numbered procs_pass.
    std::vector<procsinfo> procs;
    int procs_read = 0;
    long procs_pass = 0;
    double time = 0.0;  // seconds of the interval clock
};

extern data database[2];
extern data* p;  // being filled in this pass
extern data* q;  // the previous pass

// 0 or 1: which of the two snapshots d is, for a section's own per-snapshot tables.
inline int snapshot_slot(const data* d) { return d == &database[0] ? 0 : 1; }

void switcher();
// The clocks. Every interval is measured on `interval_clock` (monotonic
// seconds: a step of the time of day changes no elapsed time); the time of
// day (time rows, rrd stamps, commands' arguments) comes from `wall_clock`.
// A test sets its own.
extern double (*interval_clock)();
extern time_t (*wall_clock)();
// The interval clock now, in seconds.
double doubletime();
void data_reset();

}  // namespace vrix
