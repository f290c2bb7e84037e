// Run-wide settings and flags. One instance, `g`; reset_state() (app/loop.h)
// puts it back to its start values so a test can begin a run afresh.
#pragma once
#include <csignal>
#include <ctime>
#include <sys/utsname.h>
#include <string>
#include <vector>

namespace vrix {

inline constexpr const char* version = "14c";
inline constexpr int max_cmdlist = 64;

struct Settings {
    // mode and timing
    int cursed = 1;
    int seconds = -1;
    volatile sig_atomic_t maxloops = -1;
    volatile sig_atomic_t loop = 0;
    time_t timer = 0;
    struct tm tim {};
    double elapsed = 0.0;
    int x = 0;  // screen row of the next panel

    // names
    std::string progname = "vrix";
    std::string hostname;
    std::string run_name;
    int run_name_set = 0;
    std::vector<std::string> argv;  // the command line, for the header block
    struct utsname uts {};

    // options
    int colour = 1;
    int diskmax = 256;
    int extended_disk = 0;
    int disks_per_line = 150;
    int show_rrd = 0;
    int show_aaa = 1;
    std::string user_filename;
    int user_filename_set = 0;
    std::string replay_file;  // -i: a capture file read back on the screen
    int varperftmp = 0;
    int print_pid = 0;
    double ignore_procdisk_threshold = 0.1;
    const char* dgroup_filename = nullptr;
    int dgroup_loaded = 0;

    // environment
    int debug = 0;
    int reread = 0;
    char* vrix_start = nullptr;
    char* vrix_end = nullptr;
    char* vrix_snap = nullptr;
    int vrix_one_in = 1;
    int time_stamp_type = 0;
    const char* cmdlist[max_cmdlist] = {};
    int cmdfound = 0;

    // section flags. Each belongs to the section whose table entry points at
    // it (`section::show`, its keys, its capture default); they stay here
    // because reset_state() starts them afresh with the rest, and the options,
    // the verbose check, the minimum mode and many tests read several at once.
    // A new section keeps its flag in its own file.
    int show_cpu = 0;
    int show_smp = 0;
    int show_longterm = 0;
    int show_disk = 0;
    int show_diskmap = 0;
    int show_memory = 0;
    int show_large = 0;
    int show_kernel = 0;
    int show_nfs = 0;
    int show_net = 0;
    int show_neterror = 0;
    int show_help = 0;
    int show_top = 0;
    int show_topmode = 1;
    int show_args = 0;
    int show_all = 1;
    int show_verbose = 0;
    int show_jfs = 0;
    int show_lpar = 0;
    int show_vm = 0;
    int show_dgroup = 0;
    int show_raw = 0;
    int show_pseudo = 0;  // the filesystem panel lists pseudo filesystems too
    int dotline = 0;

    // screen (the header line, the welcome text and the loop read these)
    int welcome = 1;
    int flash_on = 0;
    volatile sig_atomic_t resized = 0;  // set by SIGWINCH, acted on by the loop

    // CPU counts (the CPU section keeps them current)
    int cpus = 1;
    int old_cpus = 1;
    int max_cpus = 1;

    // counts of the disk and network sections; the capture header block
    // (below the sections) reads the disks' count
    int disks = 0;
    int networks = 0;
};

extern Settings g;

// True when one of the listed command names is a prefix of `cmd`.
int cmdcheck(const char* cmd);


}  // namespace vrix
