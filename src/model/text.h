// Line normalising shared by the readers of "/proc/net/dev" and "/proc/diskstats".
#pragma once

namespace vrix {

// In place: leading blanks go, runs of blanks and colons become one blank
// (a trailing run too); tabs and newlines are ordinary characters.
void strip_spaces(char* s);

}  // namespace vrix
