#include "sections/longterm.h"

namespace vrix {

void longterm_reset() {}
void longterm_step() {}
void snap_clear() {}

}  // namespace vrix
