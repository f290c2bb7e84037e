// Replay: the earlier snapshots of the file being replayed, for the panels
// that show more than one snapshot's rows (the long-term graph, command lines
// written once per process). An index of its own over g.replay_file, opened
// the first time a panel asks.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <string>
#include <vector>

#include "capture/reader.h"

namespace vrix {

// The place of snapshot `number` among the file's snapshots (taking in what
// was added since), -1 when it has none or the file cannot be read.
long replay_history_place(int number);
// The number of the snapshot at `place`, -1 when there is none.
int replay_history_number(long place);
// The rows of the snapshot at `place`; false when they cannot be read.
bool replay_history_load(long place, capture_file& into);
// The file's header rows of `tag`, null when it has none.
const std::vector<capture_tag::header>* replay_history_headers(const std::string& tag);
// Forgets the index (another file, or a test).
void replay_history_reset();

}  // namespace vrix
