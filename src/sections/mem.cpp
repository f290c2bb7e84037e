#include "sections/mem.h"

namespace vrix {

long huge_peak = 0;

void mem_reset() { huge_peak = 0; }
void proc_mem() {}
void mem_header_rows() {}
void mem_step() {}
void large_step() {}

}  // namespace vrix
