#include "sections/table.h"

#include <algorithm>

#include "capture/config.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/lparcfg.h"
#include "model/state.h"
#include "screen/keys.h"
#include "screen/resources.h"
#include "screen/texts.h"
#include "sections/cpu.h"
#include "sections/kernel.h"
#include "sections/longterm.h"
#include "sections/lpar.h"
#include "sections/mem.h"
#include "sections/nfs.h"
#include "sections/vm.h"

namespace vrix {

// A section that is not built yet has no entry; each one slots in at its place.
const section_step section_steps[] = {
    {"help", [] { return g.show_help != 0 && g.cursed != 0; }, help_step},
    {"resources", [] { return g.show_cpu != 0 && g.cursed != 0; }, resources_step},
    {"longterm", [] { return g.show_longterm != 0; }, longterm_step},
    {"cpu", [] { return g.show_smp != 0 || g.show_verbose != 0; }, cpu_step},
    {"lpar", [] { return g.show_lpar != 0; }, lpar_step},
    {"memory", [] { return g.show_memory != 0; }, mem_step},
    {"large", [] { return g.show_large != 0; }, large_step},
    {"vm", [] { return g.show_vm != 0; }, vm_step},
    {"kernel", [] { return g.show_kernel != 0; }, kernel_step},
    {"nfs", [] { return g.show_nfs != 0; }, nfs_step},
};
const int section_step_count = sizeof section_steps / sizeof section_steps[0];

void write_section_headers() {
    cpu_header_rows();     // CPU%03d, CPU_ALL
    mem_header_rows();     // MEM, MEMAMS
    kernel_header_rows();  // PROC
    lpar_header_rows();    // LPAR
}

void set_first_pass_flags() {
    smp_first_time = 1;
    lpar_first_time = 1;
    vm_first_time = 1;
    nfs_first_time = 1;
    proc_first_time = 1;
    bbbr_line = 0;
    lparcfg.timebase = -1;
    // The header rows took a reading; pass 1 takes its own, so its LPAR
    // differences span the same time as its elapsed seconds.
    lparcfg_processed = 0;
}

namespace {
void on_key(char c) {
    if (c == '0') {
        std::fill(cpu_peak.begin(), cpu_peak.end(), 0.0);
        snap_clear();
        huge_peak = 0;
    } else if (c == 'N') {
        nfs_clear = 1;
    }
}
}  // namespace

void reset_sections() {
    section_key = on_key;
    cpu_reset();
    lpar_reset();
    longterm_reset();
    kernel_reset();
    mem_reset();
    vm_reset();
    nfs_reset();
    keys_reset();
}

void initial_fill() {
    switcher();
    p->time = doubletime();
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
