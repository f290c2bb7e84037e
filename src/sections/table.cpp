#include "sections/table.h"

#include "capture/config.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/lparcfg.h"
#include "model/state.h"
#include "screen/keys.h"
#include "screen/resources.h"
#include "screen/texts.h"
#include "sections/cpu.h"
#include "sections/jfs.h"
#include "sections/dgroup.h"
#include "sections/disk.h"
#include "sections/kernel.h"
#include "sections/longterm.h"
#include "sections/lpar.h"
#include "sections/mem.h"
#include "sections/net.h"
#include "sections/nfs.h"
#include "sections/top.h"
#include "sections/verbose.h"
#include "sections/vm.h"

namespace vrix {

namespace {
const section help_section = {
    "help", [] { return g.show_help != 0 && g.cursed != 0; }, nullptr, nullptr, help_step,
    nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
const section resources_section = {
    "resources", [] { return g.show_cpu != 0 && g.cursed != 0; }, nullptr, nullptr,
    resources_step, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace

// The fixed order of a pass. A section that is not built yet has no entry;
// each one slots in at its place.
const section* const section_table[] = {
    &verbose_section,
    &help_section, &resources_section, &longterm_section, &cpu_section, &lpar_section,
    &mem_section,  &large_section,     &vm_section,       &kernel_section, &nfs_section,
    &net_section,  &neterr_section,    &jfs_section,
    &disk_section,
    &dgroup_section,
    &top_section,
};
const int section_count = sizeof section_table / sizeof section_table[0];

void pass_start_sections() {
    for (const section* s : section_table)
        if (s->pass_start) s->pass_start();
}

void visit_sections(void (*between)()) {
    for (const section* s : section_table) {
        if (s->enabled()) {
            if (s->read) s->read();
            if (s->derive) s->derive();
            void (*present)() = g.cursed ? s->draw : s->rows;
            if (present) present();
        }
        if (between) between();
    }
}

void write_section_headers() {
    int last = 0;
    for (const section* s : section_table)
        if (s->header_rank > last) last = s->header_rank;
    for (int rank = 1; rank <= last; rank++)
        for (const section* s : section_table)
            if (s->header_rank == rank && s->header_rows) s->header_rows();
}

void set_first_pass_flags() {
    for (const section* s : section_table)
        if (s->first_pass) s->first_pass();
    lparcfg.timebase = -1;
    // The header rows took a reading; pass 1 takes its own, so its LPAR
    // differences span the same time as its elapsed seconds.
    lparcfg_processed = 0;
}

namespace {
void on_key(char c) {
    for (const section* s : section_table)
        if (s->key) s->key(c);
}
}  // namespace

void reset_sections() {
    section_key = on_key;
    for (const section* s : section_table)
        if (s->reset) s->reset();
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
    net_start();
    disk_initial();
    if (g.dgroup_loaded == 1) load_dgroup();
    if (!g.cursed) {
        read_vmstat();
        proc_mem();
        proc_lparcfg();
    }
    switcher();
}

}  // namespace vrix
