// Memory, AMS and huge pages: "/proc/meminfo" reader, the Memory and Large Page
// panels and the MEM/MEMAMS/HUGEPAGES rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "model/records.h"

#include "sections/section.h"

namespace vrix {

// What one pass derives for the Memory panel and the MEM and MEMAMS rows.
struct mem_figures {
    // MB
    double memtotal = 0, hightotal = 0, lowtotal = 0, swaptotal = 0;
    double memfree = 0, highfree = 0, lowfree = 0, swapfree = 0;
    double memshared = 0, cached = 0, active = 0, buffers = 0, swapcached = 0, inactive = 0;
    double dirty = 0, writeback = 0, mapped = 0, slab = 0, committed_as = 0, pagetables = 0;
    double free_pct[4] = {};  // RAM, high, low, swap
    bool ams = false;         // the rest only while AMS is active
    int pool = 0, weight = 0;
    long pmem_mb = 0;         // whole MB, as the panel gives it
    double pmem = 0;          // MB, as the row gives it
    double page_ins = 0;      // per second
    double page_in_time = 0;  // seconds per second
    long page_kb = 0, pool_mb = 0, loan_kb = 0;
};

// What one pass derives for the Large Page panel and the HUGEPAGES row.
struct large_figures {
    bool none = true;  // no huge pages
    long long total = 0, free = 0, used = 0, peak = 0, size_kb = 0;
    double used_pct = 0, free_pct = 0;
    double size_mb = 0;
    // Replay: the row gives the size in MB to one decimal, which names the
    // KB only for whole and half MB; otherwise the MB are shown as written.
    bool size_in_mb = false;
};

// The most huge pages in use at once this run ("0" clears it).
extern long long& huge_peak;

// The value of the first line of line[0..lines] that begins with `key`
// (a plain prefix match; the key holds no colon), or -1 when none does.
long long mem_search(char* const* line, int lines, const char* key);
// Fills the memory record of p from "/proc/meminfo" (read once per pass).
void proc_mem();
void mem_header_rows();  // MEM, and MEMAMS when AMS is active
void mem_reset();
const mem_figures& mem_derived();
// Replay fills the figures from a capture's rows.
mem_figures& mem_replay_figures();
const large_figures& large_derived();
extern const section mem_section;
extern const section large_section;

}  // namespace vrix
