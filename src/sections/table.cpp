#include "sections/table.h"

#include "core/state.h"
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

void reset_sections() {
    cpu_reset();
    lpar_reset();
    longterm_reset();
    kernel_reset();
    mem_reset();
    vm_reset();
    nfs_reset();
    keys_reset();
}

}  // namespace vrix
