#include "capture/utf8.h"

namespace vrix {

namespace {

// How many bytes at the start of `s` fit one sequence (at least 1 when `s` is
// not empty), and in `want` how many the lead announces (0: never a lead).
// The ranges of the second byte rule out overlong forms (E0, F0), surrogates
// (ED) and code points past U+10FFFF (F4); C0, C1 and F5..FF never lead.
size_t fitting(std::string_view s, size_t& want) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    unsigned char lo = 0x80, hi = 0xbf;
    if (c < 0x80) want = 1;
    else if (c >= 0xc2 && c <= 0xdf) want = 2;
    else if (c >= 0xe0 && c <= 0xef) {
        want = 3;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        want = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
    } else {
        want = 0;
        return 1;
    }
    size_t k = 1;
    for (; k < want && k < s.size(); k++) {
        unsigned char b = static_cast<unsigned char>(s[k]);
        if (b < lo || b > hi) break;
        lo = 0x80, hi = 0xbf;
    }
    return k;
}

}  // namespace

std::string valid_utf8(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t want = 0, k = fitting(s.substr(i), want);
        if (k == want)
            r.append(s, i, k);
        else
            r += "\xef\xbf\xbd";  // one per maximal ill-formed subpart
        i += k;
    }
    return r;
}

}  // namespace vrix
