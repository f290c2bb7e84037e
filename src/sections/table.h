// The section table: the fixed order in which a pass visits the sections, the
// order of the capture header rows, and every section's run-wide state.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "sections/section.h"

namespace vrix {

extern const section* const section_table[];
extern const int section_count;

// Every section's pass_start hook, enabled or not.
void pass_start_sections();
// Each enabled section in order: read, derive, then draw or rows; `between`
// (if any) runs after each entry, enabled or not.
void visit_sections(void (*between)());
// Header rows of the sections, written once at the start of a capture.
void write_section_headers();
// The first-pass flags of the sections, set just before pass 1.
void set_first_pass_flags();
// Every section's run-wide state back to its start values.
void reset_sections();
// Start-up readings into both snapshots (before the first pass).
void initial_fill();

}  // namespace vrix
