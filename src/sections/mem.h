// Memory, AMS and huge pages: "/proc/meminfo" reader, the Memory and Large Page
// panels and the MEM/MEMAMS/HUGEPAGES rows.
#pragma once

namespace vrix {

struct mem_stat {
};

extern long huge_peak;

void proc_mem();
void mem_header_rows();  // MEM, and MEMAMS when AMS is active
void mem_step();
void large_step();
void mem_reset();

}  // namespace vrix
