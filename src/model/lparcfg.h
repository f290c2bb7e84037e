// "/proc/ppc64/lparcfg": the partition record, read at most once per pass.
// Shared by the CPU, memory, LPAR and resources figures and the header block.
#pragma once
#include <cstddef>

namespace vrix {

// Field names are the kernel's keys. Missing keys read as -999.
struct lparcfg_rec {
    char version_string[16] = {};
    int version = 0;
    char serial_number[16] = {};
    char system_type[16] = {};
    int partition_id = 0;
    int BoundThrds = 0;
    int CapInc = 0;
    long long DisWheRotPer = 0;
    int MinEntCap = 0;
    int MinEntCapPerVP = 0;
    int MinMem = 0;
    int DesMem = 0;
    int MinProcs = 0;
    int partition_max_entitled_capacity = 0;
    int system_potential_processors = 0;
    int partition_entitled_capacity = 0;
    int system_active_processors = 0;
    int pool_capacity = 0;
    int unallocated_capacity_weight = 0;
    int capacity_weight = 0;
    int capped = 0;
    int unallocated_capacity = 0;
    long long pool_idle_time = 0;
    long long pool_idle_saved = 0;
    long long pool_idle_diff = 0;
    int pool_num_procs = 0;
    long long purr = 0;
    long long purr_saved = 0;
    long long purr_diff = 0;
    long long timebase = -1;
    int partition_active_processors = 0;
    int partition_potential_processors = 0;
    int shared_processor_mode = 0;
    int smt_mode = 0;
    int cmo_enabled = 0;
    int entitled_memory_pool_number = 0;
    int entitled_memory_weight = 0;
    long cmo_faults = 0;
    long cmo_faults_save = 0;
    long cmo_faults_diff = 0;
    long cmo_fault_time_usec = 0;
    long cmo_fault_time_usec_save = 0;
    long cmo_fault_time_usec_diff = 0;
    long backing_memory = 0;
    long cmo_page_size = 0;
    long entitled_memory_pool_size = 0;
    long entitled_memory_loan_request = 0;
};

extern lparcfg_rec lparcfg;
extern int lparcfg_processed;
extern int lparcfg_error;  // errno of a failed read (ENOENT: not an LPAR)

// Reads the file at most once per pass; 1 when the data is there, 0 when not.
int proc_lparcfg();
void lparcfg_reset();

// The file's text as last read, one entry per line, each line kept whole.
// lpar_load_text() takes a copy of `text` (a test's; proc_lparcfg reads in place).
void lpar_load_text(const char* text, size_t bytes);
extern int lpar_count;
// The first line whose key is `key` (the key followed by "=" or a blank);
// "" if there is none.
const char* locate(const char* key);
// The number after the "=" of that line (out-of-range text held at the limits);
// -999 no such key, -2 no "=", -1 no number.
long long read_longlong(const char* key);
// Fills `lparcfg` from the loaded text (the counters' differences against the
// previous fill); `cpus` gives the SMT mode.
void parse_lparcfg(int cpus);
// Finds "timebase" in "/proc/cpuinfo" once per run (while lparcfg.timebase is -1).
void timebase_lookup();
// A timebase-tick difference as processors over the interval; false when it
// cannot be worked out (no timebase, no time passed).
bool lpar_phys(long long diff, double& out);

}  // namespace vrix
