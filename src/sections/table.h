// The section table: the one list of sections. Its order is the order in
// which a pass visits them; the entries give the order of the capture header
// rows, the keys, the pads, the help's lines and the capture's flags.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <span>

#include "sections/section.h"

namespace vrix {

extern std::span<const section* const> section_table;
// Another table in its place (a test's, with an extra entry), afresh.
void use_section_table(std::span<const section* const> table);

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
// The sections' pads, once curses is up.
void make_section_pads();
// The flags a capture turns on (or off) before the options after -f, -x...
void capture_defaults();
// Start-up readings into both snapshots (before the first pass).
void initial_fill();

}  // namespace vrix
