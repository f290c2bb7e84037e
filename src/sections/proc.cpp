#include "sections/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "capture/capture.h"
#include "capture/schema.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"

namespace vrix {

namespace {

constexpr int arg_slots = 8192;

struct arg_entry {
    int pid = 0;
    std::string args;
};

struct proc_state {
    char buf[4096];  // the one buffer every per-process file is read into
    // interactive: the command lines of the last load, in ps order
    std::vector<arg_entry> arglist;
    // capture: the pids whose UARG row is written (all but the last slot)...
    std::unordered_set<int> written;
    int last_slot = 0;  // ...and the pid in the slot overwritten beyond them
    int arg_first_time = 1;
};
proc_state st;

ps_commands commands;

// Up to max bytes of `name` under dirfd into st.buf; -1 when it cannot be opened.
long read_small(int dirfd, const char* name, size_t max) {
    int fd = openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    long n = read(fd, st.buf, max);
    close(fd);
    if (n < 0) n = 0;  // a read error counts as an empty file
    st.buf[n] = '\0';
    return n;
}

void open_failed(int pid, const char* file) {
    char msg[80];
    snprintf(msg, sizeof msg, "failed to open file /proc/%d/%s", pid, file);
    error(msg);
}

const char* skip_blanks(const char* s) {
    while (*s && isspace(static_cast<unsigned char>(*s))) s++;
    return s;
}

bool starts_number(const char* s) {
    if (*s == '-' || *s == '+') s++;
    return isdigit(static_cast<unsigned char>(*s)) != 0;
}

// The next number as a conversion of a scan would take it; out-of-range
// text is held at the type's limits. false when no number starts there.
template <class T>
bool next(const char*& s, T& v) {
    s = skip_blanks(s);
    if (!starts_number(s)) return false;
    char* end = nullptr;
    if constexpr (std::is_unsigned_v<T>) {
        // as a scan does, "-1" reads as the largest value
        unsigned long long u = strtoull(s, &end, 10);
        v = u > static_cast<unsigned long long>(static_cast<T>(-1)) ? static_cast<T>(-1)
                                                                     : static_cast<T>(u);
    } else {
        long long x = strtoll(s, &end, 10);
        if (x > std::numeric_limits<T>::max()) x = std::numeric_limits<T>::max();
        if (x < std::numeric_limits<T>::min()) x = std::numeric_limits<T>::min();
        v = static_cast<T>(x);
    }
    s = end;
    return true;
}

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

bool is_dir(int dirfd, const dirent* e) {
    if (e->d_type == DT_DIR) return true;
    if (e->d_type != DT_UNKNOWN) return false;
    struct stat s {};
    return fstatat(dirfd, e->d_name, &s, 0) == 0 && S_ISDIR(s.st_mode);
}

// A ps line without its newline and at most one trailing blank; the rest of
// a line longer than the buffer is dropped, not taken for another line.
bool read_line(FILE* f, char* line, int size) {
    if (!fgets(line, size, f)) return false;
    size_t n = strlen(line);
    if (n > 0 && line[n - 1] == '\n') {
        line[--n] = '\0';
    } else {
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    if (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
    return true;
}

std::string one_command(int pid) {
    std::string cmd = commands.one;
    size_t at = cmd.find("%d");
    if (at != std::string::npos) cmd.replace(at, 2, std::to_string(pid));
    return cmd;
}

}  // namespace

ps_commands& ps_lookup() { return commands; }

int parse_stat(const char* text, procsinfo& pi) {
    // "%d (%s)": the pid, then a name of at least one character
    const char* s = text;
    int items = 0;
    if (next(s, pi.pi_pid)) {
        items = 1;
        const char* open = skip_blanks(s);
        if (*open == '(' && *skip_blanks(open + 1)) items = 2;
    }
    if (items < 2) {
        fprintf(stderr, "procsinfo sscanf returned = %d line=%s\n", items, text);
        return 0;
    }
    const char* open = strchr(text, '(');
    // The name ends at the last ") ": a name holding ") " would otherwise
    // shift every field and hide the process.
    const char* close = nullptr;
    for (const char* c = strstr(open, ") "); c; c = strstr(c + 1, ") ")) close = c;
    if (!close) return 0;
    size_t len = static_cast<size_t>(close - open - 1);
    if (len > sizeof pi.pi_comm - 1) len = sizeof pi.pi_comm - 1;
    memcpy(pi.pi_comm, open + 1, len);
    pi.pi_comm[len] = '\0';

    s = close + 2;
    int n = 0;
    if (*s) {
        pi.pi_state = *s++;
        n = 1;
    }
    // fields 4 to 42 in order; the first that is not a number ends the scan
    bool ok = n == 1;
    auto take = [&](auto& field) {
        if (ok && next(s, field)) n++;
        else ok = false;
    };
    take(pi.pi_ppid);
    take(pi.pi_pgrp);
    take(pi.pi_session);
    take(pi.pi_tty_nr);
    take(pi.pi_tty_pgrp);
    take(pi.pi_flags);
    take(pi.pi_minflt);
    take(pi.pi_cmin_flt);
    take(pi.pi_majflt);
    take(pi.pi_cmaj_flt);
    take(pi.pi_utime);
    take(pi.pi_stime);
    take(pi.pi_cutime);
    take(pi.pi_cstime);
    take(pi.pi_pri);
    take(pi.pi_nice);
    take(pi.pi_num_threads);
    take(pi.pi_it_real_value);
    take(pi.pi_start_time);
    take(pi.pi_vsize);
    take(pi.pi_rss);
    take(pi.pi_rlim_cur);
    take(pi.pi_start_code);
    take(pi.pi_end_code);
    take(pi.pi_start_stack);
    take(pi.pi_esp);
    take(pi.pi_eip);
    take(pi.pi_pending_signal);
    take(pi.pi_blocked_sig);
    take(pi.pi_sigign);
    take(pi.pi_sigcatch);
    take(pi.pi_wchan);
    take(pi.pi_nswap);
    take(pi.pi_cnswap);
    take(pi.pi_exit_signal);
    take(pi.pi_cpu);
    take(pi.pi_rt_priority);
    take(pi.pi_policy);
    take(pi.pi_delayacct_blkio_ticks);
    if (n != 40) {
        fprintf(stderr, "procsinfo2 sscanf wanted 40 returned = %d pid=%d line=%s\n", n,
                pi.pi_pid, text);
        return 0;
    }
    return 1;
}

int parse_statm(const char* text, procsinfo& pi) {
    const char* s = text;
    int n = 0;
    // the fifth number is the library pages, the sixth data and stack
    unsigned long* into[] = {&pi.statm_size, &pi.statm_resident, &pi.statm_share, &pi.statm_trs,
                             &pi.statm_lrs,  &pi.statm_drs,      &pi.statm_dt};
    for (unsigned long* f : into) {
        if (!next(s, *f)) break;
        n++;
    }
    if (n != 7) {
        fprintf(stderr, "sscanf wanted 7 returned = %d line=%s\n", n, text);
        return 0;
    }
    return 1;
}

int proc_procsinfo(int dirfd, int pid, procsinfo& pi) {
    char name[32];
    snprintf(name, sizeof name, "%d/stat", pid);
    if (read_small(dirfd, name, 1023) < 0) {
        open_failed(pid, "stat");
        return 0;
    }
    if (!parse_stat(st.buf, pi)) return 0;
    snprintf(name, sizeof name, "%d/statm", pid);
    if (read_small(dirfd, name, 4095) < 0) {
        open_failed(pid, "statm");
        return 0;
    }
    return parse_statm(st.buf, pi);
}

int getprocs(int details) {
    DIR* d = opendir(root_path("/proc").c_str());
    if (!d) {
        printf("opendir(/proc) failed");
        return 0;
    }
    int fd = dirfd(d);
    int count = 0;
    int slots = details ? static_cast<int>(p->procs.size()) : 0;
    while (!(details && count >= slots)) {
        const dirent* e = readdir(d);
        if (!e) break;
        if (!all_digits(e->d_name) || !is_dir(fd, e)) continue;
        if (!details) {
            count++;
            continue;
        }
        long pid = strtol(e->d_name, nullptr, 10);
        if (pid <= 0 || pid > INT_MAX) continue;
        count += proc_procsinfo(fd, static_cast<int>(pid), p->procs[static_cast<size_t>(count)]);
    }
    closedir(d);
    return count;
}

const char* get_state(char c) {
    switch (c) {
        case 'R': return "Running  ";
        case 'S': return "Sleeping ";
        case 'D': return "DiskSleep";
        case 'Z': return "Zombie   ";
        case 'T': return "Traced   ";
        case 'W': return "Paging   ";
        default: {
            static char number[64];
            snprintf(number, sizeof number, "%d", c);
            return number;
        }
    }
}

bool parse_ps_line(char* line, int& pid, const char*& args) {
    const char* s = skip_blanks(line);
    if (!isdigit(static_cast<unsigned char>(*s))) return false;
    long v = strtol(s, const_cast<char**>(&s), 10);
    pid = v > INT_MAX ? INT_MAX : static_cast<int>(v);
    // ps widens the pid column past five digits, so the command starts after
    // the number and its blank, not at a fixed column
    if (*s == ' ') s++;
    args = s;
    return true;
}

void clean_args(std::string& cmd) {
    size_t w = 0;
    for (size_t r = 0; r < cmd.size(); r++) {
        char c = cmd[r];
        if ((c == '-' || c == '+') && w > 0 && cmd[w - 1] == ',') c = '_';
        if (c == ' ' && r + 1 < cmd.size() && cmd[r + 1] == ' ') continue;
        cmd[w++] = c;
    }
    cmd.resize(w);
}

void args_load() {
    st.arglist.clear();
    FILE* f = popen(commands.all.c_str(), "r");
    if (!f) return;
    char line[4096];
    if (read_line(f, line, sizeof line)) {
        while (static_cast<int>(st.arglist.size()) < arg_slots && read_line(f, line, sizeof line)) {
            int pid = 0;
            const char* args = "";
            if (!parse_ps_line(line, pid, args)) pid = 0;
            st.arglist.push_back({pid, args});
        }
    }
    pclose(f);
}

const char* args_lookup(int pid, const char* progname) {
    for (const arg_entry& a : st.arglist)
        if (a.pid == pid) return a.args.c_str();
    return progname;
}

void args_output(int pid, int loop, const char* progname) {
    if (pid == 0) return;
    if (st.written.count(pid) || st.last_slot == pid) return;
    FILE* f = popen(one_command(pid).c_str(), "r");
    if (!f) return;
    char line[4096];
    bool got = read_line(f, line, sizeof line) && read_line(f, line, sizeof line);
    if (got) {
        if (static_cast<int>(st.written.size()) < arg_slots - 1)
            st.written.insert(pid);
        else
            st.last_slot = pid;
        if (st.arg_first_time) {
            out().text("UARG,+Time,PID,ProgName,FullCommand\n");
            st.arg_first_time = 0;
        }
        std::string cmd = line;
        clean_args(cmd);
        char id[16];
        snprintf(id, sizeof id, "%07d", pid);
        std::string row = "UARG,";
        row.append(timestamp(loop, g.timer)).append(",").append(id).append(",");
        row.append(field_text(progname)).append(",").append(cmd).append("\n");
        out().text(row);
    }
    pclose(f);
}

void args_reset() {
    st.arglist.clear();
    st.written.clear();
    st.last_slot = 0;
    st.arg_first_time = 1;
    commands = ps_commands{};
}

}  // namespace vrix
