/*
 * Holds two snapshots and flips p and q between them: p is the one being filled, q the other.
 * switcher() must run before doubletime(), which writes through p. initial_fill() fills one
 * snapshot and flips again, leaving it in q.
 */
#include "core/data.h"

#include "capture/config.h"
#include "core/cache.h"
#include "core/state.h"
#include "sections/kernel.h"
#include "sections/lpar.h"

namespace vrix {

data database[2];
data* p = nullptr;
data* q = nullptr;

namespace {
int which = 1;
}

void data_reset() {
    database[0] = data{};
    database[1] = data{};
    p = q = nullptr;
    which = 1;
}

void switcher() {
    if (which) {
        p = &database[0];
        q = &database[1];
        which = 0;
    } else {
        p = &database[1];
        q = &database[0];
        which = 1;
    }
    g.flash_on = g.flash_on ? 0 : 1;
    // Starts a new pass: otherwise the cache would go on serving the last pass's text.
    for (auto& e : proc) e.read_this_interval = 0;
    lparcfg_processed = 0;
}

double doubletime() {
    gettimeofday(&p->tv, nullptr);
    return static_cast<double>(p->tv.tv_sec) + static_cast<double>(p->tv.tv_usec) * 0.000001;
}

void initial_fill() {
    switcher();
    p->time = doubletime();
    // Both calls stamp p->tv; q receives only the seconds.
    q->time = doubletime();
    find_release();
    get_cpu_cnt();
    g.old_cpus = g.max_cpus = g.cpus;
    cpu_tables(g.cpus);
    proc_read(P_STAT);
    proc_cpu();
    proc_read(P_UPTIME);
    proc_read(P_LOADAVG);
    proc_kernel();
    q->cpu_total = p->cpu_total;
    cpu_peak.assign(g.max_cpus + 1, 0.0);
    if (!g.cursed) {
        read_vmstat();
        proc_mem();
        proc_lparcfg();
    }
    switcher();
}

}  // namespace vrix
