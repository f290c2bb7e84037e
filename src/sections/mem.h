// Memory, AMS and huge pages: "/proc/meminfo" reader, the Memory and Large Page
// panels and the MEM/MEMAMS/HUGEPAGES rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "model/records.h"

#include "sections/section.h"

namespace vrix {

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
extern const section mem_section;
extern const section large_section;

}  // namespace vrix
