/*
 * Squeezes a line's blanks and colons in place, and parses unsigned numbers while advancing the
 * caller's pointer.
 */
#include "model/text.h"

#include <cstdlib>

namespace vrix {

void strip_spaces(char* s) {
    char* out = s;
    bool blank = true;  // as if a blank came before the line
    for (char* c = s; *c; c++) {
        char ch = *c == ':' ? ' ' : *c;
        if (ch == ' ') {
            // For example "eth0:  5" becomes "eth0 5": the colon writes the blank, the two spaces
            // after it nothing.
            if (!blank) *out++ = ' ';
            blank = true;
        } else {
            *out++ = ch;
            blank = false;
        }
    }
    *out = '\0';
}

bool take_u64(const char*& s, uint64_t& out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (end == s) return false;
    out = v;
    s = end;
    return true;
}

}  // namespace vrix
