// Replay: a capture snapshot's rows turned back into each section's figures,
// so the section's own panel draws them. Each section's figures come from
// its rows by column name, one function per section (named after it).
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <string_view>

#include "capture/reader.h"

namespace vrix {

inline constexpr const char* not_captured_text = "not in this capture";

// A value of a row by its column's name; false when the row has no such
// column or its field is empty (a device that was gone) or no number.
bool replay_value(const capture_file& snap, const std::string& tag, const capture_row& r,
                  std::string_view column, double& v);

// The first row of `tag` in the snapshot, null when none.
const capture_row* first_row(const capture_file& snap, const std::string& tag);
// A value of that row by column name, or `otherwise`.
double value_or(const capture_file& snap, const std::string& tag, const capture_row* r,
                std::string_view column, double otherwise);

// Each fills its section's figures from the snapshot's rows; false when the
// snapshot holds none of them. `first_visit`: the first time this snapshot is
// shown, so peaks count it once.
bool replay_cpu(const capture_file& snap, bool first_visit);
bool replay_mem(const capture_file& snap, bool first_visit);
bool replay_kernel(const capture_file& snap, bool first_visit);
bool replay_net(const capture_file& snap, bool first_visit);

// The sections' replay hooks (their entries name them): null when the
// figures are set from the snapshot, else what the panel says instead.
const char* replay_cpu_panel(const capture_file& snap, bool first_visit);
const char* replay_mem_panel(const capture_file& snap, bool first_visit);
const char* replay_kernel_panel(const capture_file& snap, bool first_visit);
const char* replay_net_panel(const capture_file& snap, bool first_visit);
const char* replay_neterr_panel(const capture_file& snap, bool first_visit);
// Said over the parts of a drawn panel the rows do not carry.
void replay_mem_marks();
void replay_kernel_marks();

// Draws every panel that is switched on, in the section table's order, from
// the snapshot (read and derive are not run). A panel whose figures the
// snapshot does not carry says so.
void replay_draw(const capture_file& snap, bool first_visit);
// Peaks over the snapshots replayed so far start again ("0").
void replay_zero_peaks();
// Run-wide replay state back to its start.
void replay_reset();

}  // namespace vrix
