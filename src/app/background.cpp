#include "app/background.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/capture.h"
#include "capture/schema.h"
#include "model/state.h"
#include "screen/screen.h"

namespace vrix {

static_assert(sizeof(pid_t) <= sizeof(sig_atomic_t), "pids are kept where the handler reads them");

volatile sig_atomic_t vrix_children[3] = {-1, -1, -1};
volatile sig_atomic_t stop_seen = 0;
volatile sig_atomic_t stop_after_pass = 0;
pid_t (*fork_call)() = fork;
int (*kill_call)(pid_t, int) = kill;

namespace {
// Snapshot commands killed for overrunning, until their SIGCHLD reaps them.
volatile sig_atomic_t killed_children[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

void remember_killed(pid_t pid) {
    for (auto& slot : killed_children)
        if (slot <= 0) {
            slot = pid;
            return;
        }
    // All slots taken by commands that outlive SIGKILL: one stays a zombie.
    killed_children[0] = pid;
}

// Only our own commands: a popen child reaped here would make pclose fail.
void reap(volatile sig_atomic_t& slot) {
    pid_t pid = slot;
    if (pid <= 0) return;
    pid_t r;
    do r = waitpid(pid, nullptr, WNOHANG);
    while (r == -1 && errno == EINTR);
    if (r == pid || (r == -1 && errno == ECHILD)) slot = -1;
}

int write_failing = 0;  // the last check found failed writes
int write_failed = 0;   // some check in this run did
off_t checked_at = -1;  // the capture file's size at the last check

void say(int priority, const std::string& text) {
    fprintf(stderr, "vrix: %s\n", text.c_str());
    static bool opened = false;
    if (!opened) openlog("vrix", LOG_PID, LOG_USER);
    opened = true;
    syslog(priority | LOG_USER, "%s", text.c_str());
}
}  // namespace

void background_reset() {
    write_failing = 0;
    write_failed = 0;
    checked_at = -1;
    stop_seen = 0;
    stop_after_pass = 0;
    for (auto& c : vrix_children) c = -1;
    for (auto& c : killed_children) c = -1;
}

void interrupt(int signum) {
    switch (signum) {
        case SIGCHLD: {
            // Never block here: a command may still be running.
            int saved = errno;
            for (auto& slot : vrix_children) reap(slot);
            for (auto& slot : killed_children) reap(slot);
            errno = saved;
            break;
        }
        case SIGUSR1:
        case SIGUSR2:
            // A flag, not a lower g.maxloops: the loop may be about to step g.loop.
            stop_after_pass = 1;
            break;
        case SIGWINCH:
            // Set in capture mode too, where nothing reads it: g.cursed is no
            // sig_atomic_t for the handler to look at.
            g.resized = 1;
            break;
        case SIGINT:
        case SIGTERM:
        case SIGHUP:
            // The loop exits at its next safe point, so no row is cut in half;
            // a second one (a hung command) ends the process at once.
            if (stop_seen) _exit(0);
            stop_seen = 1;
            break;
        default: break;
    }
}

void hold_stop_signals(sigset_t* open) {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, open);
}

void install_signals() {
    struct sigaction sa {};
    sa.sa_handler = interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGUSR1, SIGUSR2, SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGCHLD}) {
        // Hang-ups ignored from the start (nohup) stay ignored.
        struct sigaction was {};
        if (s == SIGHUP && sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &sa, nullptr);
    }
}

int flush_capture() {
    if (!fp) {
        fflush(nullptr);
        return 0;
    }
    row_writer::written w = out().commit();
    int err = w.err;
    if (fflush(fp) != 0 && err == 0) err = errno;
    bool failed = err != 0 || ferror(fp) || !out().ok();
    out().clear_failed();
    // Writing works again only once the file has grown since the last check;
    // a stream without a position grows with every check.
    bool grown = w.bytes > 0;
    if (!w.units) {
        off_t at = ftello(fp);
        grown = at < 0 || at != checked_at;
        checked_at = at;
    }
    fflush(nullptr);
    if (!failed) {
        if (write_failing && grown) {
            say(LOG_NOTICE, "writing " + capture_name() + " works again");
            write_failing = 0;
        }
        return 0;
    }
    write_failed = 1;
    if (!write_failing)
        say(LOG_ERR, "writing " + capture_name() + " failed: " +
                         (err ? strerror(err) : "write error") +
                         " (rows are lost until writes work again)");
    write_failing = 1;
    clearerr(fp);
    return -1;
}

int end_status() { return write_failed ? 3 : 0; }

void exit_if_interrupted() {
    if (!stop_seen) return;
    if (g.cursed) screen_end();
    // A snapshot cut short is not written: the file keeps whole ones only.
    out().discard();
    flush_capture();
    exit(end_status());
}

namespace {
// A relative name in full: with -m the file is not where the user stands.
std::string shown_name(const std::string& name) {
    if (name.empty() || name[0] == '/') return name;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return name;
    return std::string(cwd) + "/" + name;
}
}  // namespace

int make_capture_dir(const std::string& dir) {
    std::string path;
    size_t at = 0;
    while (at < dir.size()) {
        size_t slash = dir.find('/', at + 1);
        if (slash == std::string::npos) slash = dir.size();
        path = dir.substr(0, slash);
        at = slash;
        if (path.empty() || path == "/") continue;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            errno = ENOTDIR;
        } else if (errno == ENOENT && mkdir(path.c_str(), 0755) == 0) {
            continue;
        } else if (errno == EEXIST) {
            continue;  // made by another run in between
        }
        fprintf(stderr, "vrix: cannot create %s: %s; create %s (mode 0755) or use -F\n",
                path.c_str(), strerror(errno), dir.c_str());
        return -1;
    }
    return 0;
}

int prepare_capture_dir(time_t now) {
    if (!g.varperftmp) return 0;
    struct tm t {};
    localtime_r(&now, &t);
    std::string name = capture_filename(t);
    size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash == 0) return 0;
    return make_capture_dir(name.substr(0, slash));
}

int detach() {
    // Held across the fork, so a hang-up that reaches the child before it
    // ignores them is dropped rather than taken for a stop.
    sigset_t hup, old;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    sigprocmask(SIG_BLOCK, &hup, &old);
    // The terminal is about to be left: the last chance to tell the user
    // where the rows go. Standard error, so `pid=$(vrix -f -p)` still gets
    // only the process id.
    fprintf(stderr, "vrix: capturing to %s\n", shown_name(capture_name()).c_str());
    pid_t child = fork_call();
    if (child == -1) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        perror("vrix: cannot go into the background, fork failed");
        return -1;
    }
    if (child != 0) {
        if (g.print_pid) printf("%d\n", static_cast<int>(child));
        fflush(nullptr);
        exit(0);
    }
    // Standard streams go to the null device rather than staying closed, so a
    // later open cannot land on descriptor 0-2 and receive stray messages.
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; fd++) {
        close(fd);
        if (null >= 0) dup2(null, fd);
    }
    if (null > 2) close(null);
    setpgrp();
    // A day-long capture outlives the terminal it was started from.
    signal(SIGHUP, SIG_IGN);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return 0;
}

void child_argument(char* buf, size_t size, int timestamp_type, int loop, time_t the_time) {
    if (timestamp_type == 1) {
        struct tm t {};
        localtime_r(&the_time, &t);
        snprintf(buf, size, "%02d:%02d:%02d,%02d,%02d,%04d", t.tm_hour, t.tm_min, t.tm_sec,
                 t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    } else {
        snprintf(buf, size, "T%04d", loop);
    }
}

void child_start(int when, const char* cmd, int timestamp_type, int loop, time_t the_time) {
    static const char* const msg[3] = {"vrix fork exec failure CHLD_START",
                                       "vrix fork exec failure CHLD_SNAP",
                                       "vrix fork exec failure CHLD_END"};
    // Hold SIGCHLD from the look at the previous command until the new pid is
    // recorded: reaped in between, the previous slot would read -1 and the
    // kill would end every process we may signal; and a command that ends at
    // once would look as if it were still running at the next snapshot.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    sigprocmask(SIG_BLOCK, &block, &old);
    pid_t previous = vrix_children[1];
    if (when == CHLD_SNAP && previous > 0) {
        if (!g.cursed && fp)
            out().line(
                "ERROR,T%04d, Starting snap command \"%s\" failed as previous child still "
                "running - killing it now\n",
                loop, cmd);
        kill_call(previous, SIGKILL);
        remember_killed(previous);
        vrix_children[1] = -1;
    }
    char arg[32];
    child_argument(arg, sizeof arg, timestamp_type, loop, the_time);
    pid_t pid = fork_call();
    if (pid == -1) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        perror(msg[when]);
        return;
    }
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        close(3);
        close(4);
        execlp(cmd, cmd, arg, static_cast<char*>(nullptr));
        perror(msg[when]);
        _exit(1);  // not exit(): the parent's buffered rows must not be written twice
    }
    vrix_children[when] = pid;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace vrix
