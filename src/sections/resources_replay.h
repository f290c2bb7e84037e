// Replay of the resources panel: the capture's header block (its "AAA" and
// "BBBP" rows) holds what the live panel reads from /proc and uname.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <string>

#include "capture/reader.h"
#include "screen/resources.h"

namespace vrix {

// The panel's texts from a capture's header block and one snapshot's rows
// (the processor counts); false when the capture has no header block.
bool resources_from_capture(const capture_file& header, const capture_file& snap,
                            resources_texts& t);
// The section's replay hook: reads the header block of the replayed file once.
const char* resources_replay(const capture_file& snap, bool first_visit);
void resources_replay_reset();

}  // namespace vrix
