// Process collection: the /proc scan into the current snapshot's process
// table, the per-process readers, state letters and full command lines.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "model/records.h"

namespace vrix {

// details 0: the number of processes under /proc; otherwise each one read
// (stat and statm) into slot 0, 1, ... of p's table (never past its size),
// and the number read.
int getprocs(int details);
// What the last scan read of a process, kept until the next one with the
// process's stat descriptor: the rates of the next interval are worked out
// from it, so no table of the last pass is kept.
struct proc_last {
    int pid = 0;
    int fd = -1;             // its stat file kept open, or -1
    unsigned scan = 0;       // the scan that last listed it
    bool reading = false;    // its stat text was read and parsed then
    unsigned long start = 0; // start time: a pid taken again is another process
    unsigned long utime = 0, stime = 0, minflt = 0, majflt = 0;
    unsigned long long blkio = 0;
    long threads = 0;
    unsigned long inode = 0;  // of its stat file, outside /proc only
};
// The figures of `pi` that the next scan's rates start from.
void take_reading(proc_last& r, const procsinfo& pi);
// One pass over the /proc directory: each process's stat parsed into a
// scratch record and handed to `visit` with that process's reading of the
// last scan (null when it had none); `visit` returns false to end the pass.
using proc_visit = std::function<bool(procsinfo& pi, const proc_last* before)>;
void scan_each(const proc_visit& visit);
// How many processes the last scan read (the readings kept for the next).
size_t proc_readings();
// One pass over the /proc directory: each process's stat into slot 0, 1, ...
// of `table` (grown when `grow`, else never past its size), its statm too
// when `statm`; the number read.
int scan_processes(std::vector<procsinfo>& table, bool grow, bool statm);
// Reads `pi`'s statm file unless this reading has it already; false when the
// process is gone or its text is malformed.
bool proc_statm(procsinfo& pi);
// The stat descriptors kept open for the next scan, and how many may be
// (worked out from the descriptor limit at the first scan; a test may set it).
size_t proc_kept();
long& proc_keep_limit();
// Closes every kept descriptor (a new run, or another tree).
void proc_scan_reset();
// The parsers over the files' text (NUL-terminated). 1 on success, 0 otherwise.
int parse_stat(const char* text, procsinfo& pi);
int parse_statm(const char* text, procsinfo& pi);
// Nine characters for a known state letter, else the letter itself.
const char* get_state(char c);

// The text of a cmdline file (`n` bytes): its NUL-separated arguments
// joined by blanks, trailing NULs dropped, other control characters '?'.
std::string cmdline_text(const char* bytes, size_t n);
// The command line of process `pid` from its cmdline file, at most 4095
// bytes of it. false when the file cannot be read (the process is gone);
// "" for a kernel thread or a zombie.
bool read_cmdline(int pid, std::string& into);
// The UARG form of a command: "-" or "+" after a comma becomes "_", runs of
// blanks one blank.
void clean_args(std::string& cmd);

// The command line of a process for the panel, read now; its short name
// when it has none or is gone.
std::string args_lookup(const procsinfo& pi);
// Capture: the UARG row of a process (pid and start time) the first time it
// is seen.
void args_output(const procsinfo& pi, int loop);
// Forgets the written UARG rows of processes not in procs[0..n), so the set
// holds no more than the processes alive.
void args_forget_gone(const procsinfo* procs, int n);
// The same over the processes the last scan read.
void args_forget_unread();
// How many processes the UARG set holds.
size_t args_remembered();
// The UARG set back to its start (empty, heading not written).
void args_reset();

// A process's /proc/PID/io counters; `have` marks the ones its text held
// (bit i for the i-th field below).
struct proc_io {
    unsigned long long rchar = 0, wchar = 0, syscr = 0, syscw = 0, read_bytes = 0,
                       write_bytes = 0, cancelled_write_bytes = 0;
    unsigned have = 0;
};
// The counters of an io file's text (NUL-terminated); how many it held.
int parse_io(const char* text, proc_io& io);

// What an interval of a process's I/O came to; NaN: no rate (no earlier
// reading, a counter missing or gone back).
struct io_rate {
    double read_kb, write_kb;        // storage I/O, KB/s
    double read_calls, write_calls;  // read and write system calls per second
};
io_rate io_rates(const proc_io& now, const proc_io& before, double elapsed);

enum class io_status : unsigned char {
    ok,
    denied,  // the file cannot be read: another user's process, not root
    absent,  // no file (the process ended, or the kernel keeps no I/O counts)
};
// Reads process `pi`'s io file in pass `pass` and pairs it with the reading
// of the same process (pid and start time) in pass `pass - 1`; `into` is all
// NaN without one. Readings of other passes are forgotten by io_forget.
io_status proc_io_rates(const procsinfo& pi, long pass, double elapsed, io_rate& into);
// Forgets every reading not taken in pass `pass` (no later pass pairs with them).
void io_forget(long pass);
size_t io_remembered();

// The cgroup path of a /proc/PID/cgroup text: the "0::" line's (the unified
// hierarchy), else the "name=systemd" line's, else the first line's; "" when none.
std::string proc_cgroup_path(const char* text);
// Process `pid`'s cgroup path; false when its file cannot be read.
bool read_cgroup(int pid, std::string& into);

// How io and cgroup files are opened (open(2) unless a test replaces it).
using open_fn = int (*)(const char* path, int flags);
open_fn& proc_open();

}  // namespace vrix
