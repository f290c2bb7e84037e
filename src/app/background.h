// Detaching a capture run, the signal handler and the user's commands.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN) || defined(VRIX_LAYER_SECTIONS)
#error "only the app and main use the app layer"
#endif
#include <sys/types.h>

#include <csignal>
#include <ctime>
#include <string>

namespace vrix {

enum child_when { CHLD_START = 0, CHLD_SNAP = 1, CHLD_END = 2 };

// Pids of the running commands, -1 when none; the SIGCHLD handler clears them.
extern volatile sig_atomic_t vrix_children[3];
// Set by SIGINT, SIGTERM and SIGHUP (the last ignored once detached).
extern volatile sig_atomic_t stop_seen;
// Set by SIGUSR1 and SIGUSR2: the run ends once the snapshot in progress is done.
extern volatile sig_atomic_t stop_after_pass;
// The detach and the user's commands fork and kill through these, so a test
// can make them fail or watch them.
extern pid_t (*fork_call)();
extern int (*kill_call)(pid_t, int);

// Back to the start: no signal seen, no command running.
void background_reset();
void install_signals();
// Blocks the signals that end a run; `open` gets the mask from before.
void hold_stop_signals(sigset_t* open);
void interrupt(int signum);
// Makes the directory `dir` and its parents (mode 0755) where missing; 0, or
// -1 after a one-line message saying what to create.
int make_capture_dir(const std::string& dir);
// With -z, the directory of the file (/var/perf/tmp) made if missing, as
// make_capture_dir; 0 otherwise.
int prepare_capture_dir(time_t now);
// Forks into the background, saying on standard error the file it writes; returns 0 only in the detached process, -1
// (after a message) when the fork fails. The parent exits (status 0),
// printing the child's id with -p.
int detach();
void child_start(int when, const char* cmd, int timestamp_type, int loop, time_t the_time);
// The argument a command gets: "T%04d" of loop, or the local time form.
void child_argument(char* buf, size_t size, int timestamp_type, int loop, time_t the_time);
// Flushes every stream and checks the capture file's writes since the last
// check. Failed writes are said once per run of failures, on standard error
// and to syslog (a detached capture has no terminal), then cleared, so rows
// resume when writes work again. Returns 0, or -1 when writes failed.
int flush_capture();
// The exit status of a run that ends now: 3 when a capture write failed.
int end_status();
// Ends the run when a stop came in: curses off, flush, exit with end_status().
void exit_if_interrupted();

}  // namespace vrix
