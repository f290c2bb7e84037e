// The fixed order in which a pass visits the sections, the order of the
// capture header rows, and the per-run state of every section.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

namespace vrix {

struct section_step {
    const char* name;
    bool (*when)();  // the step runs in this pass
    void (*run)();
};

extern const section_step section_steps[];
extern const int section_step_count;

// Header rows of the sections, written once at the start of a capture.
void write_section_headers();
// The first-pass flags of the sections, set just before pass 1.
void set_first_pass_flags();
// Every section's run-wide state back to its start values.
void reset_sections();
// Start-up readings into both snapshots (before the first pass).
void initial_fill();

}  // namespace vrix
