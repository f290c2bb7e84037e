// Messages for the user. Standard error is hidden behind the curses screen, so
// once an interactive run has said so (keep_messages) they are kept: the
// latest is shown on the bottom line for a few passes, and all are written to
// standard error when the screen ends (or at exit); past 200, only their
// count. Otherwise (capture mode) they go to standard error at once.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE)
#error "the screen is above the model and beside the capture file"
#endif
#include <string>
#include <vector>

namespace vrix {

// From the end of the options of an interactive run: the screen is coming.
void keep_messages();
// printf-style; the text is written as formatted (give it its newline).
void user_message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Once a pass, before the screen update: the latest kept message on the
// bottom row, for message_passes passes after it came.
void message_line();
inline constexpr int message_passes = 10;
// Writes the kept messages to standard error and forgets them; after endwin.
void flush_user_messages();
const std::vector<std::string>& kept_messages();
void messages_reset();

}  // namespace vrix
