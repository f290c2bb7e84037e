// "/proc/stat": the CPU record, its parser and the CPU counts. Shared by the
// CPU, long-term, kernel and verbose figures, so it lives with the snapshots.
#pragma once
#include <cstdint>

namespace vrix {

struct cpu_stat {
    long long user = 0;  // user + nice
    long long sys = 0;
    long long wait = 0;
    long long idle = 0;
    long long irq = 0;
    long long softirq = 0;
    long long steal = 0;
    long long nice = 0;
    long long intr = 0;
    long long ctxt = 0;
    long long btime = 0;
    long long procs = 0;
    long long running = 0;
    long long blocked = 0;
    float uptime = 0;
    float idletime = 0;
    float mins1 = 0;
    float mins5 = 0;
    float mins15 = 0;
};

struct cpu_pct {
    double user = 0;
    double sys = 0;
    double wait = 0;
    double idle = 0;
};

extern int stat8;  // numbers on the "cpu" line: 8 from 2.6 kernels, else 4

void get_cpu_cnt();
void proc_cpu();
// Size the per-CPU records of both snapshots for n CPUs (never shrinks them).
void cpu_records(int n);
void stat_reset();

// Parses the lines of "/proc/stat" (line[0..lines], as the file cache splits
// them) for `cpus` CPUs into `total` and each[0..cpus-1]. `moved` says the CPU
// count changed, so the counter lines are looked up again.
void parse_stat(char* const* line, int lines, int cpus, bool moved, cpu_stat& total,
                cpu_stat* each);

// Counter change between two readings, as the kernel's 32-bit tick counters wrap.
inline int32_t delta32(long long now, long long before) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(now) -
                                                      static_cast<unsigned long long>(before)));
}
// User (with nice), sys (with hard and soft interrupts), wait and idle per
// cent of the ticks between two readings; steal stays outside.
cpu_pct cpu_percent(const cpu_stat& now, const cpu_stat& before);

}  // namespace vrix
