// Control groups (cgroup v2): CPU, throttling, memory, OOM kills, I/O and
// pressure per cgroup of the first levels of the cgroup2 mount; the Control
// Groups panel and the CGCPU, CGMEM, CGREAD and CGWRITE rows (a column per
// cgroup path).
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "sections/section.h"

namespace vrix {

// Levels below the mount shown: 1 is "system.slice", 2 "system.slice/sshd.service".
inline constexpr int cgroup_depth = 2;
// Passes between two walks of the tree (a change of the first level's
// listing walks it at once); the limits are read on a walk only.
inline constexpr int cgroup_rescan_passes = 10;
inline constexpr double cgroup_rescan_seconds = 20;  // nor longer than this apart

// One cgroup's counters as one pass read them (-1: the file or key is missing).
struct cgroup_reading {
    std::string path;  // below the mount, "system.slice/sshd.service"
    int64_t usage_usec = -1, user_usec = -1, system_usec = -1;
    int64_t nr_periods = -1, nr_throttled = -1, throttled_usec = -1;
    int64_t memory_current = -1;
    int64_t memory_max = -1, memory_high = -1;  // bytes; -1 also for "max", no limit
    int64_t oom_kill = -1;
    int64_t rbytes = -1, wbytes = -1, rios = -1, wios = -1;  // summed over devices
    double psi_cpu = -1, psi_memory = -1, psi_io = -1;        // "some" avg10
};

// What a pass derives for one cgroup; rates need the same path's previous reading.
struct cgroup_row {
    std::string path;
    bool rated = false;  // a previous reading of this path
    double cpu = 0, user = 0, sys = 0;  // per cent of one CPU
    double throttled_pct = -1;          // throttled periods of the periods run
    double throttled_ms = 0;            // throttled time, ms per second
    long long throttled_new = 0;        // periods throttled in this pass
    double memory_mb = -1;
    double limit_mb = -1;               // the lower of max and high; -1: none
    long long oom_total = -1, oom_new = 0;
    double read_kbs = 0, write_kbs = 0, ios = 0;  // ios: reads + writes per second
    bool io_known = false;
    double psi_cpu = -1, psi_memory = -1, psi_io = -1;
};

struct cgroup_figures {
    bool mounted = false;          // a cgroup2 mount was found
    std::string mount;             // its mount point
    std::vector<cgroup_row> rows;  // busiest first
    bool replayed = false;         // from a capture's rows: no limits known
};

// "max" or a byte count; -1 for "max", empty or no number.
int64_t cgroup_limit_value(const std::string& text);
// cpu.stat, memory.events: the value of `key` in "key value" lines, -1 when none.
int64_t cgroup_keyed(const std::string& text, const char* key);
// io.stat: rbytes, wbytes, rios, wios summed over its device lines.
void cgroup_io_sum(const std::string& text, cgroup_reading& r);
// A pressure file's "some avg10", -1 when none.
double cgroup_some_avg10(const std::string& text);
// The figures of one cgroup from its reading and the previous one (null: none).
cgroup_row cgroup_figure(const cgroup_reading& now, const cgroup_reading* before, double elapsed);

// The cgroup of a /proc/PID/cgroup text: the path of its "0::" line
// ("0::/system.slice/x.service" -> "/system.slice/x.service"); "" when none.
std::string cgroup_path_of(const char* proc_pid_cgroup_text);

// The memory limit of this process's own cgroup and its ancestors up to the
// mount's root, in MB (the lowest memory.max or memory.high); -1 when none
// or in replay. Re-read every few calls.
double cgroup_memory_limit_mb();
// Interactive: the container's memory limit on the header line when it is
// below the host's memory.
void cgroup_header_note();

const cgroup_figures& cgroup_derived();

// Replay: the figures from a snapshot's CGCPU, CGMEM, CGREAD and CGWRITE
// rows (a cgroup per column name); "" when it holds none of them.
const char* cgroup_replay(const capture_file& snap, bool first_visit);

extern const section cgroup_section;

}  // namespace vrix
