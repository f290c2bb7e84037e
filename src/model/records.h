// The records of the sections that live in the two snapshots.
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

// Call counters per operation; element i belongs to name i of its table.
struct nfs_stat {
    long long v2c[18] = {};
    long long v3c[22] = {};
    long long v4c[35] = {};
    long long v2s[18] = {};
    long long v3s[22] = {};
    long long v4s[40] = {};
};

// One process as its "/proc/<pid>/stat" and "statm" files give it; the members
// keep the kernel's names and the stat file's order. Only the fields something
// shows, writes or ranks by are kept: a table holds every process twice. A
// slot never filled holds pid 0, which matches no process.
struct procsinfo {
    int pi_pid = 0;
    char pi_comm[64] = {};
    char pi_state = 0;
    bool statm_read = false;  // the statm fields below are this reading's
    int pi_ppid = 0;
    int pi_pgrp = 0;
    int pi_tty_nr = 0;
    int pi_tty_pgrp = 0;
    int pi_exit_signal = 0;
    int pi_cpu = 0;
    unsigned long pi_flags = 0;
    unsigned long pi_minflt = 0;
    unsigned long pi_majflt = 0;
    unsigned long pi_utime = 0;
    unsigned long pi_stime = 0;
    long pi_pri = 0;
    long pi_nice = 0;
    long pi_num_threads = 0;
    unsigned long pi_start_time = 0;
    unsigned long pi_rlim_cur = 0;
    unsigned long long pi_delayacct_blkio_ticks = 0;
    // statm, in pages
    unsigned long statm_size = 0;
    unsigned long statm_resident = 0;
    unsigned long statm_share = 0;
    unsigned long statm_trs = 0;
    unsigned long statm_drs = 0;
    unsigned long statm_lrs = 0;
    unsigned long statm_dt = 0;
};

}  // namespace vrix
