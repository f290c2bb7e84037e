// Kernel and load: uptime, load averages, run queue, context switches and forks.
#pragma once

namespace vrix {

extern int proc_first_time;

void proc_kernel();
void kernel_header_rows();
void kernel_step();
void kernel_reset();

}  // namespace vrix
