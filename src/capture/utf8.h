// Text read from a capture file is whatever the kernel and the processes put
// there: one decoder decides what is UTF-8, for every tool that shows or
// exports it.
#pragma once
#include <string>
#include <string_view>

namespace vrix {

// `s` with what is not UTF-8 replaced by U+FFFD, one for each maximal
// ill-formed subpart: overlong forms, surrogates (U+D800..U+DFFF), code points
// past U+10FFFF, stray continuation bytes and cut sequences. Well-formed text
// comes back unchanged.
std::string valid_utf8(std::string_view s);

}  // namespace vrix
