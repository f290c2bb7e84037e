// Long-term CPU graph: the last 72 passes of the machine's CPU use.
#pragma once

namespace vrix {

void longterm_step();
void snap_clear();
void longterm_reset();

}  // namespace vrix
