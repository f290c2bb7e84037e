#include "app/options.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "model/state.h"
#include "screen/message.h"
#include "screen/texts.h"
#include "sections/dgroup.h"
#include "sections/table.h"

namespace vrix {

namespace {
// Copies of -C and of the command variables live as long as the process;
// cmdlist and the commands point into them.
std::deque<std::string> cmd_copies;
}

// A whole number, all of the text; false for "0.5", "abc", "1x", "". One
// beyond the range of long long is still a whole number: `out` holds the
// nearest end of that range.
bool whole_number(const char* s, long long& out) {
    if (!s) return false;
    errno = 0;
    char* end = nullptr;
    out = strtoll(s, &end, 10);
    return end != s && *end == '\0';
}

int read_int(const char* s) {
    // strtol with clamping: atoi's overflow is undefined.
    long v = strtol(s, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

void set_progname(const char* argv0) {
    if (!argv0) return;
    const char* slash = strrchr(argv0, '/');
    g.progname = slash ? slash + 1 : argv0;
}

void set_hostname() {
    char name[257] = {};
    gethostname(name, 256);
    name[256] = '\0';
    if (char* dot = strchr(name, '.')) *dot = '\0';
    g.hostname = name;
    g.run_name = g.hostname;
}

char* check_call_string(const char* callback, const char* name) {
    if (strlen(callback) > 256) {
        fprintf(stderr, "ERROR vrix: ignoring %s - too long\n", name);
        return nullptr;
    }
    if (callback[0] == '\0' || callback[0] == ' ' || callback[0] == '&') return nullptr;
    // A copy: the environment string is not ours to cut, and the commands
    // inherit it whole.
    return cmd_copies.emplace_back(callback, strcspn(callback, " &")).data();
}

void read_environment() {
    char* v;
    if (getenv("VRIXDEBUG")) g.debug = 1;
    if (getenv("VRIXBUG1")) g.reread = 1;
    if ((v = getenv("VRIX_START"))) g.vrix_start = check_call_string(v, "VRIX_START");
    if ((v = getenv("VRIX_END"))) g.vrix_end = check_call_string(v, "VRIX_END");
    if ((v = getenv("VRIX_ONE_IN"))) {
        errno = 0;
        long n = strtol(v, nullptr, 10);
        if (errno == ERANGE || n > INT_MAX || n < -INT_MAX) {
            fprintf(stderr, "ERROR vrix: invalid VRIX_ONE_IN shell variable\n");
            n = 1;
        }
        // 0 would divide the snapshot number by zero; a sign means nothing here.
        if (n < 0) n = -n;
        if (n == 0) n = 1;
        g.vrix_one_in = static_cast<int>(n);
    }
    if ((v = getenv("VRIX_SNAP"))) g.vrix_snap = check_call_string(v, "VRIX_SNAP");
    if ((v = getenv("VRIX_TIMESTAMP"))) {
        int t = read_int(v);
        g.time_stamp_type = (t == 0) ? 0 : 1;
    }
    for (int i = 0; i < max_cmdlist; i++) {
        char name[16];
        snprintf(name, sizeof name, "VRIXCMD%d", i);
        g.cmdlist[i] = getenv(name);
        if (g.cmdlist[i]) g.cmdfound = i + 1;
    }
}

// -t or -T seen: they ask for processes wherever they stand, so a capture
// option after them must not silently drop the process rows.
static bool top_asked = false;

void go_background(int def_loops, int def_secs) {
    g.cursed = 0;
    if (g.maxloops == -1) g.maxloops = def_loops;
    if (g.seconds == -1) g.seconds = def_secs;
    capture_defaults();  // each section's own
    // Not one section's: the top mode the capture's top options use, and no
    // minimum mode (the disks and the top processes read it).
    if (top_asked) g.show_top = 1;
    g.show_topmode = 3;
    g.show_all = 1;
}

namespace {
void set_cmdlist(const char* arg) {
    cmd_copies.emplace_back(arg);
    std::string& copy = cmd_copies.back();
    if (copy.empty()) return;
    char* s = copy.data();
    g.cmdlist[0] = s;
    g.cmdfound = 1;
    for (char* c = s; *c && g.cmdfound < max_cmdlist; c++) {
        if (*c == ':') {
            *c = '\0';
            g.cmdlist[g.cmdfound++] = c + 1;
        }
    }
}
}  // namespace

namespace {
// A number option whose value is not a whole number, or is out of its range,
// ends the run: taking "0.5" as 0 or "-3" as an interval would run something
// other than what was asked.
int bad_number(int option, const char* value, const char* what) {
    fprintf(stderr, "vrix: -%c needs %s, not \"%s\"\n", option, what, value ? value : "");
    hint();
    return 1;
}

int out_of_range(int option, const char* value, bool low, long long bound) {
    fprintf(stderr, "vrix: -%c %s is too %s: at %s %lld\n", option, value, low ? "small" : "large",
            low ? "least" : "most", bound);
    hint();
    return 1;
}

struct number_range {
    char option;
    long long lo, hi;
    long long least;  // the least value said when one below lo is refused
};
// -c -1 stands for "not given"; -d 0 to 255 is raised to 256 with a message.
const number_range ranges[] = {
    {'s', 0, INT_MAX, 0},
    {'c', 1, INT_MAX, 1},
    {'d', 0, max_diskmax, 256},
    {'l', 3, 250, 3},
};

bool real_number(const char* s, double& out) {
    char* end = nullptr;
    out = strtod(s, &end);
    return end != s && *end == '\0' && std::isfinite(out);
}
}  // namespace

int parse_options(int argc, char** argv) {
    optind = 0;  // a full restart of getopt, so a test can parse again
    top_asked = false;
    int c;
    while ((optopt = 0, c = getopt(argc, argv, option_string)) != -1) {
        int n = 0;
        for (const number_range& r : ranges) {
            if (c != r.option) continue;
            long long v = 0;
            if (!whole_number(optarg, v)) return bad_number(c, optarg, "a whole number");
            if (c == 'c' && v == -1) {
                n = -1;
                break;
            }
            if (v < r.lo) return out_of_range(c, optarg, true, r.least);
            if (v > r.hi) return out_of_range(c, optarg, false, r.hi);
            n = static_cast<int>(v);
        }
        double percent = 0;
        if (c == 'I' && !real_number(optarg, percent)) return bad_number(c, optarg, "a number");
        if (c == 'I' && percent < 0) return out_of_range(c, optarg, true, 0);
        // getopt returns '?' for -? and for an unknown option or a missing
        // argument; only the latter set optopt (to the option).
        if (c == '?' && optopt != 0 && optopt != '?') {
            hint();
            return 1;
        }
        switch (c) {
            case '?': hint(); return 0;
            case 'h': hint(); help(); return 0;
            case 'V': printf("vrix version %s\n", version); return 0;
            case 's': g.seconds = n; break;
            case 'c':
                // -1 is "not given", wherever it stands: a mode's default count stays.
                if (n != -1) g.maxloops = n;
                break;
            case 'b': g.colour = 0; break;
            case 'd':
                g.diskmax = n;
                if (g.diskmax < 256) {
                    printf("vrix: ignoring -d %d option as the minimum is %d\n", g.diskmax, 256);
                    g.diskmax = 256;
                }
                break;
            case 'D': g.extended_disk = 1; break;
            case 'f': go_background(288, 300); break;
            case 'F':
                g.user_filename = optarg;
                g.user_filename_set++;
                go_background(288, 300);
                break;
            case 'z':
                g.varperftmp++;
                go_background(96, 900);
                break;
            case 'x':
                go_background(96, 900);
                g.show_top = 1;
                g.show_topmode = 3;
                break;
            case 'X':
                go_background(120, 30);
                g.show_top = 1;
                g.show_topmode = 3;
                break;
            case 'R':
                g.show_rrd = 1;
                go_background(288, 300);
                g.show_aaa = 0;
                break;
            case 'r':
                g.run_name = optarg;
                g.run_name_set++;
                break;
            case 't':
                top_asked = true;
                g.show_top = 1;
                g.show_topmode = 3;
                break;
            case 'T':
                top_asked = true;
                g.show_args = 1;
                g.show_top = 1;
                g.show_topmode = 3;
                break;
            case 'l': g.disks_per_line = n; break;
            case 'p': g.print_pid = 1; break;
            case 'C': set_cmdlist(optarg); break;
            case 'g':
                g.show_dgroup = 1;
                g.dgroup_loaded = 1;
                g.dgroup_filename = optarg;
                // Before any reading, so a wrong name costs the user nothing.
                if (!dgroup_file_readable(optarg)) return 9;
                break;
            case 'N': g.show_nfs = 1; break;
            case 'm':
                if (chdir(optarg) == -1) {
                    perror("changing directory failed");
                    printf("Directory attempted was:%s\n", optarg);
                    return 993;
                }
                break;
            case 'I': g.ignore_procdisk_threshold = percent; break;
            case 'Z': g.show_raw = 1; break;
            case 'i': g.replay_file = optarg; break;
            case 'e':
            case 'E':
            case 'q': break;
            default: break;
        }
    }
    // A replay draws a file already written: it takes no file of its own.
    if (!g.replay_file.empty() && !g.cursed) {
        fprintf(stderr, "vrix: -i replays a capture file and cannot be used with capture options\n");
        hint();
        return 1;
    }
    return keep_going;
}

void after_options() {
    if (g.maxloops == -1) g.maxloops = 9999999;
    if (g.seconds == -1) g.seconds = 2;
    if (g.cursed) {
        g.show_dgroup = 0;
        keep_messages();
    }
    if (g.extended_disk == 1 && g.show_dgroup == 0) {
        printf("vrix: ignoring -D (extended disk stats) as -g filename is missing\n");
        g.extended_disk = 0;
    }
}

}  // namespace vrix
