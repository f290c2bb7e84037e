#include "screen/texts.h"

#include <cstdio>

namespace vrix {

void hint() { printf("vrix: usage: vrix [-f|-F file|-x|-X|-z|-R] [-s secs] [-c count] ...\n"); }
void help() {}
void welcome_screen() {}
void help_step() {}

}  // namespace vrix
