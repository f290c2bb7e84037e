// Command line and environment: turns them into the settings in `g`.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN) || defined(VRIX_LAYER_SECTIONS)
#error "only the app and main use the app layer"
#endif

namespace vrix {

inline constexpr const char* option_string = "?Rhs:bc:Dd:fF:r:tTxXzeEl:qpC:Vg:Nm:I:Zi:";
inline constexpr int keep_going = -1;
// The most disks -d may ask for: each one costs table space from the start.
inline constexpr int max_diskmax = 65536;

void set_progname(const char* argv0);
void set_hostname();
void read_environment();
// Returns the command to run (a copy of the value up to a blank or "&"), or
// null when the value is refused.
char* check_call_string(const char* callback, const char* name);
void go_background(int def_loops, int def_secs);
// Processes the options in order. Returns keep_going, or the exit status
// when an option ends the program (usage, version, -m failure).
int parse_options(int argc, char** argv);
// The defaults that apply once all options are in, and the -D check.
void after_options();
// Atoi-like reading of numeric arguments: no digits gives 0.
int read_int(const char* s);

}  // namespace vrix
