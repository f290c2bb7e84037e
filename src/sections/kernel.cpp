#include "sections/kernel.h"

namespace vrix {

int proc_first_time = 1;

void kernel_reset() { proc_first_time = 1; }
void proc_kernel() {}
void kernel_header_rows() {}
void kernel_step() {}

}  // namespace vrix
