// Text read from a capture file is whatever the kernel and the processes put
// there: one decoder decides what is UTF-8, for every tool that shows or
// exports it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vrix {

// The length of the well-formed UTF-8 sequence at the start of `s`, 0 when
// there is none: overlong forms, surrogates (U+D800..U+DFFF), code points past
// U+10FFFF, stray continuation bytes and cut sequences are all refused.
size_t utf8_sequence(std::string_view s);

// `s` with every refused part (each maximal ill-formed subpart) replaced by
// U+FFFD. Well-formed text comes back unchanged.
std::string valid_utf8(std::string_view s);

}  // namespace vrix
