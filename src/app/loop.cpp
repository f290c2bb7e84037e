#include "app/loop.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "capture/capture.h"
#include "capture/config.h"
#include "app/background.h"
#include "model/cache.h"
#include "model/data.h"
#include "app/options.h"
#include "model/state.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "sections/cpu.h"
#include "sections/lpar.h"
#include "sections/table.h"

namespace vrix {

Settings g;

void reset_state() {
    g.~Settings();
    new (&g) Settings();
    data_reset();
    proc_init();
    config_reset();
    reset_sections();
    errorstr[0] = '\0';
    lparcfg_reset();
    release_reset();
    background_reset();
}

void sleep_full(unsigned n) {
    while (n > 0) {
        n = sleep(n);
        exit_if_interrupted();
    }
}

void pass_sections() {
    g.old_cpus = g.cpus;
    get_cpu_cnt();
    cpu_tables(g.cpus);
    proc_lparcfg();
    if (g.loop <= 3)
        std::fill(cpu_peak.begin(), cpu_peak.end(), 0.0);  // CPUs that came later too
    if (!g.cursed) {
        if (g.vrix_snap && g.loop % g.vrix_one_in == 0)
            child_start(CHLD_SNAP, g.vrix_snap, g.time_stamp_type, g.loop, g.timer);
        if (!g.show_rrd) write_time_row();
        flush_capture();
        g.x = 0;
    } else {
        header_line();
    }
    for (int i = 0; i < section_step_count; i++) {
        if (section_steps[i].when()) section_steps[i].run();
        exit_if_interrupted();
    }
}

namespace {
void wait_interactive() {
    screen_end_pass();
    for (int i = 0; i < g.seconds; i++) {
        sleep(1);
        exit_if_interrupted();
        if (checkinput()) break;
    }
}

void wait_capture() {
    flush_capture();
    int s = g.seconds;
    // A negative interval would become a sleep of decades.
    if (s <= 0) return;
    for (;;) {
        errno = 0;
        unsigned r = sleep(static_cast<unsigned>(s));
        int err = errno;
        exit_if_interrupted();
        if (r == 0 && err == 0) return;
        if (g.loop == g.maxloops) return;
        write_sleep_error(r, err);
        s = static_cast<int>(r);
        if (s == 0) return;
    }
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
    initial_fill();
    install_signals();

    if (g.cursed) {
        screen_init();
    } else {
        if (open_capture(time(nullptr)) < 0) return 42;
        fflush(nullptr);
        if (!g.debug && detach() < 0) return 1;
        if (g.vrix_start) {
            g.timer = time(nullptr);
            child_start(CHLD_START, g.vrix_start, g.time_stamp_type, 1, g.timer);
        }
        write_header_block(capture_open_time());
        fflush(nullptr);
        write_section_headers();
        write_config_records();
        sleep_full(1);
    }
    checkinput();
    fflush(nullptr);

    g.loop = 1;
    set_first_pass_flags();
    for (;;) {
        p->time = doubletime();
        g.elapsed = p->time - q->time;
        g.timer = time(nullptr);
        localtime_r(&g.timer, &g.tim);
        pass_sections();
        if (g.cursed)
            wait_interactive();
        else
            wait_capture();
        switcher();
        if (g.loop >= g.maxloops) break;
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
