// CPU utilisation: "/proc/stat" reader, per-CPU and machine percentages,
// the CPU Utilisation panel and the CPU/CPU_ALL/CPUTICKS/BBBR rows.
#pragma once
#include <vector>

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

extern int stat8;
extern std::vector<double> cpu_peak;  // entry 0 the machine, n CPU n
extern int smp_first_time;
extern int bbbr_line;

void get_cpu_cnt();
void proc_cpu();
void cpu_header_rows();
void cpu_step();
void cpu_reset();
// Size the per-CPU tables for n CPUs (never shrinks them).
void cpu_tables(int n);

}  // namespace vrix
