#include "app/loop.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/config.h"
#include "capture/schema.h"
#include "app/background.h"
#include "model/cache.h"
#include "model/data.h"
#include "app/options.h"
#include "app/replay.h"
#include "model/state.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "sections/cgroup.h"
#include "sections/cpu.h"
#include "sections/lpar.h"
#include "sections/table.h"

namespace vrix {

namespace {
std::vector<std::string> last_errors;  // the failures of the previous pass
}  // namespace

void reset_state() {
    g.~Settings();
    new (&g) Settings();
    data_reset();
    proc_init();
    config_reset();
    reset_sections();
    errorstr[0] = '\0';
    take_errors();
    last_errors.clear();
    out().reset();
    lparcfg_reset();
    release_reset();
    background_reset();
}

namespace {
timespec deadline_in(unsigned seconds) {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += static_cast<time_t>(seconds);
    return t;
}

timespec time_left(const timespec& deadline) {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
        left.tv_sec--;
        left.tv_nsec += 1000000000L;
    }
    if (left.tv_sec < 0) left = {0, 0};
    return left;
}

// Pauses until `deadline` or a handled signal: returns 0 at the deadline or
// at once after a stop (after a pass's stop too when `pass_stop`), else the
// errno. The stop signals are held from the look at their flags into the
// pause, so one that comes in between cuts the pause short instead of going
// unseen until the deadline.
int pause_until(const timespec& deadline, bool pass_stop) {
    sigset_t open;
    hold_stop_signals(&open);
    int err = 0;
    timespec left = time_left(deadline);
    bool stopped = stop_seen || (pass_stop && stop_after_pass);
    if (!stopped && (left.tv_sec > 0 || left.tv_nsec > 0) &&
        pselect(0, nullptr, nullptr, nullptr, &left, &open) == -1)
        err = errno;
    sigprocmask(SIG_SETMASK, &open, nullptr);
    return err;
}
// As pause_until, but standard input becoming readable also ends the pause
// (returns 1). `watch_input` false: input is not looked at.
int pause_for_input(const timespec& deadline, bool watch_input) {
    sigset_t open;
    hold_stop_signals(&open);
    int r = 0;
    timespec left = time_left(deadline);
    if (!stop_seen && !stop_after_pass && (left.tv_sec > 0 || left.tv_nsec > 0)) {
        fd_set in;
        FD_ZERO(&in);
        if (watch_input) FD_SET(STDIN_FILENO, &in);
        int n = pselect(watch_input ? STDIN_FILENO + 1 : 0, watch_input ? &in : nullptr, nullptr,
                        nullptr, &left, &open);
        if (n > 0) r = 1;
        if (n < 0) r = errno == EBADF ? -2 : -1;
    }
    sigprocmask(SIG_SETMASK, &open, nullptr);
    return r;
}

// Readable standard input with nothing to read is its end (or not a
// keyboard): watching it further would spin.
bool input_at_end() {
    int waiting = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting <= 0;
}
}  // namespace

void sleep_full(unsigned n) {
    timespec deadline = deadline_in(n);
    while (pause_until(deadline, false) != 0) exit_if_interrupted();
    exit_if_interrupted();
}

void pass_sections() {
    // Failures recorded outside a pass (the start-up readings) were said
    // where they happened (report_start_errors): a pass says only new ones.
    for (auto& e : take_errors())
        if (std::find(last_errors.begin(), last_errors.end(), e) == last_errors.end())
            last_errors.push_back(std::move(e));
    g.old_cpus = g.cpus;
    get_cpu_cnt();
    proc_lparcfg();
    pass_start_sections();
    if (!g.cursed) {
        if (g.vrix_snap && g.loop % g.vrix_one_in == 0)
            child_start(CHLD_SNAP, g.vrix_snap, g.time_stamp_type, g.loop, g.timer);
        if (!g.show_rrd) write_time_row();
        fflush(nullptr);
        g.x = 0;
    } else {
        header_line();
    }
    visit_sections(exit_if_interrupted);
    if (g.cursed) cgroup_header_note();
    report_errors();
    // The end of the snapshot: its rows go to the file together, or not at all.
    if (!g.cursed) flush_capture();
}

void report_start_errors() {
    std::vector<std::string> now = take_errors();
    for (const auto& e : now) out().line("ERROR,%s,%s\n", tag(), field_text(e).c_str());
    last_errors = std::move(now);
}

void report_errors() {
    std::vector<std::string> now = take_errors();
    if (g.cursed) {
        header_error(now.empty() ? nullptr : now.front().c_str(), now.empty() ? 0 : now.size() - 1);
    } else {
        // Once per run of passes that have it, as a write failure is said.
        for (const auto& e : now)
            if (std::find(last_errors.begin(), last_errors.end(), e) == last_errors.end())
                out().line("ERROR,%s,%s\n", tag(), field_text(e).c_str());
    }
    last_errors = std::move(now);
}

namespace {
void wait_interactive() {
    screen_end_pass();
    // Keys act as soon as they are typed; the interval still ends on time.
    // With no interval the keys are read once a pass, so "q" still quits.
    if (g.seconds <= 0) {
        checkinput();
        return;
    }
    timespec deadline = deadline_in(static_cast<unsigned>(g.seconds));
    bool watch = true;
    for (;;) {
        int r = pause_for_input(deadline, watch);
        exit_if_interrupted();
        if (stop_after_pass) return;
        if (r == -2) watch = false;
        if (r == 1) {
            if (input_at_end()) watch = false;
            else if (checkinput()) return;
        }
        if (r == 0) return;
    }
}
}  // namespace

bool last_pass() { return g.loop >= g.maxloops || stop_after_pass; }

void wait_capture() {
    flush_capture();
    // A negative interval would become a sleep of decades.
    if (g.seconds <= 0) return;
    timespec deadline = deadline_in(static_cast<unsigned>(g.seconds));
    for (;;) {
        int err = pause_until(deadline, true);
        exit_if_interrupted();
        if (err == 0 || last_pass()) return;
        write_sleep_error(static_cast<unsigned>(time_left(deadline).tv_sec), err);
        flush_capture();  // a unit of its own, between two snapshots
    }
}

void run_pass(double now, double elapsed, time_t timer, void (*wait)()) {
    p->time = now;
    g.elapsed = elapsed >= min_elapsed ? elapsed : min_elapsed;  // NaN too
    g.timer = timer;
    localtime_r(&g.timer, &g.tim);
    pass_sections();
    if (wait) wait();
    switcher();
}

void timed_pass(void (*wait)()) {
    double now = doubletime();
    run_pass(now, now - q->time, wall_clock(), wait);
}

namespace {

// The process scan keeps each process's stat file open between passes, and
// keeps fewer when the limit is low: the soft limit goes up toward the hard
// one, held at a size the user's commands, which inherit it, still handle.
void raise_open_files() {
    constexpr rlim_t enough = 65536;
    struct rlimit r {};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return;
    rlim_t want = r.rlim_max == RLIM_INFINITY || r.rlim_max > enough ? enough : r.rlim_max;
    if (r.rlim_cur == RLIM_INFINITY || r.rlim_cur >= want) return;
    r.rlim_cur = want;
    // refused, the scan keeps as many as the old limit allows
    if (setrlimit(RLIMIT_NOFILE, &r) != 0 && g.debug) perror("setrlimit(RLIMIT_NOFILE)");
}

}  // namespace

int vrix_main(int argc, char** argv) {
    reset_state();
    // A closed standard descriptor would be taken by the next open, and the
    // detach (which points 0-2 at the null device) would then close a cached
    // /proc file under its stream.
    for (int fd = 0; fd < 3; fd++)
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            break;
    set_progname(argc > 0 ? argv[0] : nullptr);
    g.argv.assign(argv, argv + argc);
    read_environment();
    set_hostname();
    uname(&g.uts);
    proc_init();
    int rc = parse_options(argc, argv);
    if (rc != keep_going) return rc;
    after_options();
    if (!g.replay_file.empty()) {
        install_signals();
        return replay_main();
    }
    raise_open_files();
    initial_fill();
    install_signals();

    if (g.cursed) {
        screen_init();
        make_section_pads();
    } else {
        if (prepare_capture_dir(wall_clock()) < 0 || open_capture(wall_clock()) < 0) return 42;
        fflush(nullptr);
        if (!g.debug && detach() < 0) return 1;
        if (g.vrix_start) {
            g.timer = wall_clock();
            child_start(CHLD_START, g.vrix_start, g.time_stamp_type, 1, g.timer);
        }
        write_header_block(capture_open_time());
        fflush(nullptr);
        write_section_headers();
        write_config_records();
        report_start_errors();
        // The start block is one unit, and kept until it is in the file.
        out().hold_start();
        flush_capture();
        sleep_full(1);
    }
    checkinput();
    fflush(nullptr);

    g.loop = 1;
    set_first_pass_flags();
    for (;;) {
        timed_pass(g.cursed ? wait_interactive : wait_capture);
        if (last_pass()) break;
        g.loop = g.loop + 1;
    }

    if (g.cursed) screen_end();
    if (g.vrix_end) {
        child_start(CHLD_END, g.vrix_end, g.time_stamp_type, g.loop, g.timer);
        sleep_full(5);
    }
    flush_capture();
    return end_status();
}

}  // namespace vrix
