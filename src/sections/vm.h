// Virtual memory: "/proc/vmstat" reader, the Virtual-Memory panel and VM rows.
#pragma once

namespace vrix {

struct vm_stat {
};

extern int vm_first_time;

int read_vmstat();
void vm_step();
void vm_reset();

}  // namespace vrix
