// Memory, AMS and huge pages: "/proc/meminfo" reader, the Memory and Large Page
// panels and the MEM/MEMAMS/HUGEPAGES rows.
#pragma once

namespace vrix {

// Levels as "/proc/meminfo" prints them (KB; the huge-page counts in pages).
// A key that is not there reads as -1.
struct mem_stat {
    long long memtotal = 0;
    long long memfree = 0;
    long long memshared = 0;
    long long buffers = 0;
    long long cached = 0;
    long long swapcached = 0;
    long long active = 0;
    long long inactive = 0;
    long long hightotal = 0;
    long long highfree = 0;
    long long lowtotal = 0;
    long long lowfree = 0;
    long long swaptotal = 0;
    long long swapfree = 0;
    long long dirty = 0;
    long long writeback = 0;
    long long mapped = 0;
    long long slab = 0;
    long long committed_as = 0;
    long long pagetables = 0;
    long long hugetotal = 0;
    long long hugefree = 0;
    long long hugesize = 0;
};

extern int first_huge;
extern long long huge_peak;

// The value of the first line of line[0..lines] that begins with `key`
// (a plain prefix match), or -1 when none does.
long long mem_search(char* const* line, int lines, const char* key);
// The same over the cached "/proc/meminfo".
long long proc_mem_search(const char* key);
// Fills the memory record of p from "/proc/meminfo" (read once per pass).
void proc_mem();
void mem_header_rows();  // MEM, and MEMAMS when AMS is active
void mem_step();
void large_step();
void mem_reset();

}  // namespace vrix
