// Replay (-i FILE): a capture file read back into the same panels, one
// snapshot at a time, stepped or played at its recorded pace.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN) || defined(VRIX_LAYER_SECTIONS)
#error "only the app and main use the app layer"
#endif

#include <string>

#include "capture/reader.h"

namespace vrix {

// Runs the replay of g.replay_file on the screen; the exit status.
int replay_main();

// The header line's text for a snapshot (host, tag, recorded time, "replay").
std::string replay_header_text(const std::string& host, const capture_snapshot& s,
                               bool playing, double pace);
// "hh:mm" to minutes of the day; -1 when it is not a time.
int replay_parse_time(const std::string& text);

}  // namespace vrix
