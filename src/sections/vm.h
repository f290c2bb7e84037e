// Virtual memory: "/proc/vmstat" reader, the Virtual-Memory panel and VM rows.
#pragma once

namespace vrix {

// Each field's name is its "/proc/vmstat" key; a key not there (or not a
// number) reads as -1. The first six are page counts now, the rest events.
struct vm_stat {
    long long nr_dirty = 0;
    long long nr_writeback = 0;
    long long nr_unstable = 0;
    long long nr_page_table_pages = 0;
    long long nr_mapped = 0;
    long long nr_slab = 0;
    long long pgpgin = 0;
    long long pgpgout = 0;
    long long pswpin = 0;
    long long pswpout = 0;
    long long pgalloc_high = 0;
    long long pgalloc_normal = 0;
    long long pgalloc_dma = 0;
    long long pgfree = 0;
    long long pgactivate = 0;
    long long pgdeactivate = 0;
    long long pgfault = 0;
    long long pgmajfault = 0;
    long long pgrefill_high = 0;
    long long pgrefill_normal = 0;
    long long pgrefill_dma = 0;
    long long pgsteal_high = 0;
    long long pgsteal_normal = 0;
    long long pgsteal_dma = 0;
    long long pgscan_kswapd_high = 0;
    long long pgscan_kswapd_normal = 0;
    long long pgscan_kswapd_dma = 0;
    long long pgscan_direct_high = 0;
    long long pgscan_direct_normal = 0;
    long long pgscan_direct_dma = 0;
    long long pginodesteal = 0;
    long long slabs_scanned = 0;
    long long kswapd_steal = 0;
    long long kswapd_inodesteal = 0;
    long long pageoutrun = 0;
    long long allocstall = 0;
    long long pgrotated = 0;
};

extern int vm_first_time;

// The number after `key` on the first line of line[0..lines] that is the key
// followed by a blank; -1 when there is none or it is not a number.
long long vm_value(char* const* line, int lines, const char* key);
// The same over the cached "/proc/vmstat".
long long get_vm_value(const char* key);
// -1 when "/proc/vmstat" could not be read or holds no lines; 1 when the
// record of p is filled.
int read_vmstat();
void vm_step();
void vm_reset();

}  // namespace vrix
