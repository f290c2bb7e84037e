// Process collection: the /proc scan into the current snapshot's process
// table, the per-process readers, state letters and full command lines.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <string>

#include "model/records.h"

namespace vrix {

// details 0: the number of processes under /proc; otherwise each one read
// into slot 0, 1, ... of p's table (never past its size), and the number read.
int getprocs(int details);
// Process `pid` into `pi`, its files opened under the /proc directory `dirfd`.
// 1 on success, 0 when the process is gone or its text is malformed.
int proc_procsinfo(int dirfd, int pid, procsinfo& pi);
// The parsers over the files' text (NUL-terminated). 1 on success, 0 otherwise.
int parse_stat(const char* text, procsinfo& pi);
int parse_statm(const char* text, procsinfo& pi);
// Nine characters for a known state letter, else its character code.
const char* get_state(char c);

// The ps commands; a test replaces them so the host's ps never runs. In
// `one`, "%d" stands for the pid.
struct ps_commands {
    std::string all = "ps -eo pid,args 2>/dev/null";
    std::string one = "ps -p %d -o args 2>/dev/null";
};
ps_commands& ps_lookup();

// One line of the "all" listing, newline removed: the pid and where its
// command starts. false when the line has no pid.
bool parse_ps_line(char* line, int& pid, const char*& args);
// The UARG form of a command: "-" or "+" after a comma becomes "_", runs of
// blanks one blank.
void clean_args(std::string& cmd);

void args_load();
const char* args_lookup(int pid, const char* progname);
// Capture: the UARG row of `pid` the first time it is seen.
void args_output(int pid, int loop, const char* progname);
// The command lists back to their start (empty, heading not written).
void args_reset();

}  // namespace vrix
