// Line normalising shared by the readers of "/proc/net/dev" and "/proc/diskstats".
#pragma once
#include <cstdint>

namespace vrix {

// In place: leading blanks go, runs of blanks and colons become one blank
// (a trailing run too); tabs and newlines are ordinary characters.
void strip_spaces(char* s);

// The unsigned number at s, after blanks, as sscanf's "%llu" takes it ("-1"
// wraps, too large holds at the top); s moves past it. False, s unmoved,
// when there is none.
bool take_u64(const char*& s, uint64_t& out);

}  // namespace vrix
