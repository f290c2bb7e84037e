#include "model/text.h"

namespace vrix {

void strip_spaces(char* s) {
    char* out = s;
    bool blank = true;  // as if a blank came before the line
    for (char* c = s; *c; c++) {
        char ch = *c == ':' ? ' ' : *c;
        if (ch == ' ') {
            if (!blank) *out++ = ' ';
            blank = true;
        } else {
            *out++ = ch;
            blank = false;
        }
    }
    *out = '\0';
}

}  // namespace vrix
