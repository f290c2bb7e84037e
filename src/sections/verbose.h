// Verbose mode: the CPU and busiest-disk health checks at the top of the
// screen, rated OK, Warning or DANGER.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "sections/section.h"

namespace vrix {

// The heading at the start of a pass; it reserves the panel's rows.
extern const section verbose_section;
// The checks, after the disks in the table.
extern const section verbose_disk_section;

// CPU busy per cent of the machine over the pass.
double verbose_cpu_busy();
// The two checks: the machine's CPU busy and the busiest disk of this pass.
void verbose_checks(double cpu_busy, double top_disk_busy, const char* top_disk_name);

}  // namespace vrix
