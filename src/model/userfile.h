// Files the user names (the -g group file), read whole at start-up.
#pragma once
#include <cstddef>
#include <string>

namespace vrix {

// Reads `path` into `text` when it is a regular file of at most `limit`
// bytes: a FIFO would block the start for ever, a device such as the zero
// device would grow the text without end. Returns 0, or -1 with `why` set to
// a short reason ("Is a directory", "not a regular file", "too large: at most
// N bytes", or the system's error text).
int read_user_file(const char* path, size_t limit, std::string& text, std::string& why);

}  // namespace vrix
