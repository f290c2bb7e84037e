#include "sections/cpu.h"

#include <cstring>

#include "core/cache.h"
#include "core/data.h"
#include "core/state.h"

namespace vrix {

int stat8 = 0;
std::vector<double> cpu_peak;
int smp_first_time = 1;
int bbbr_line = 0;

void cpu_reset() {
    stat8 = 0;
    cpu_peak.clear();
    smp_first_time = 1;
    bbbr_line = 0;
}

void cpu_tables(int n) {
    for (auto& d : database)
        if (static_cast<int>(d.cpuN.size()) < n) d.cpuN.resize(n);
    if (static_cast<int>(cpu_peak.size()) < n + 1) cpu_peak.resize(n + 1, 0.0);
}

void get_cpu_cnt() {
    proc_read(P_STAT);
    const proc_file& e = proc[P_STAT];
    for (int i = 1; i < e.lines; i++) {
        if (strncmp(e.line[i], "cpu", 3) != 0) break;
        g.cpus = i;
    }
    cpu_tables(g.cpus);
}

void proc_cpu() {}
void cpu_header_rows() {}
void cpu_step() {}

}  // namespace vrix
