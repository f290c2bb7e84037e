#include "sections/proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "capture/capture.h"
#include "capture/schema.h"
#include "capture/tags.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/message.h"
#include "sections/cgroup.h"

namespace vrix {

namespace {

// A process is known by its pid and start time: a pid taken over by a
// later process is another process.
struct proc_key {
    int pid;
    unsigned long start;
    bool operator==(const proc_key&) const = default;
};
struct key_hash {
    size_t operator()(const proc_key& k) const {
        return std::hash<unsigned long>()(k.start * 0x9e3779b97f4a7c15ul ^
                                          static_cast<unsigned long>(k.pid));
    }
};

struct proc_state {
    char buf[4096];  // the one buffer every per-process file is read into
    // capture: the processes whose UARG row is written, with the scan that
    // last saw each of them
    std::unordered_map<proc_key, unsigned long, key_hash> written;
    unsigned long scan = 0;
    int arg_first_time = 1;
    // each process's io counters with the pass that read them
    std::unordered_map<proc_key, std::pair<proc_io, long>, key_hash> io;
};
proc_state st;

// A process that ended since the directory was read leaves no file, or one
// that reads empty: not a fault.
bool gone(long n) { return n == 0 || (n < 0 && (errno == ENOENT || errno == ESRCH)); }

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

}  // namespace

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
        user_message("procsinfo sscanf returned = %d line=%s\n", items, text);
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
    unsigned long long skip = 0;  // a field nothing uses: only that it is a number
    auto take = [&](auto& field) {
        if (ok && next(s, field)) n++;
        else ok = false;
    };
    take(pi.pi_ppid);
    take(pi.pi_pgrp);
    take(skip);
    take(pi.pi_tty_nr);
    take(pi.pi_tty_pgrp);
    take(pi.pi_flags);
    take(pi.pi_minflt);
    take(skip);
    take(pi.pi_majflt);
    take(skip);
    take(pi.pi_utime);
    take(pi.pi_stime);
    take(skip);
    take(skip);
    take(pi.pi_pri);
    take(pi.pi_nice);
    take(pi.pi_num_threads);
    take(skip);
    take(pi.pi_start_time);
    take(skip);
    take(skip);
    take(pi.pi_rlim_cur);
    take(skip);
    take(skip);
    take(skip);
    take(skip);
    take(skip);
    take(skip);
    take(skip);
    take(skip);
    take(skip);
    take(skip);
    take(skip);
    take(skip);
    take(pi.pi_exit_signal);
    take(pi.pi_cpu);
    take(skip);
    take(skip);
    take(pi.pi_delayacct_blkio_ticks);
    if (n != 40) {
        user_message("procsinfo2 sscanf wanted 40 returned = %d pid=%d line=%s\n", n,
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
        user_message("sscanf wanted 7 returned = %d line=%s\n", n, text);
        return 0;
    }
    return 1;
}

namespace {

// A process's stat file, kept open across passes: read again with pread at
// offset 0, which costs one call where open, read and close cost three. In
// /proc the descriptor reads the same process for as long as it lives and
// fails (ESRCH) or reads nothing once it has ended, even when its pid is taken
// again. Another tree (VRIX_ROOT) may put a new file in place of an old one,
// so there the file's inode is checked before each read. Each process's
// descriptor lives in its reading of the last scan.
struct scan_state {
    std::vector<proc_last> last;  // by pid
    std::string root;             // the /proc directory they were read under
    bool procfs = false;
    long limit = -1;   // how many may be kept; -1 until the first scan works it out
    long kept = 0;     // descriptors kept in this scan so far
    size_t open = 0;   // descriptors kept at the end of the last scan
    unsigned scans = 0;
    procsinfo scratch;  // the record each stat file is parsed into
} scan;

void close_last() {
    for (const proc_last& r : scan.last)
        if (r.fd >= 0) close(r.fd);
    scan.last.clear();
    scan.open = 0;
}

// Room for the capture file, the cached /proc files, the filesystem workers
// and the user's commands is left below the descriptor limit.
long keep_limit() {
    struct rlimit r {};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 1024;
    long soft = r.rlim_cur > 1L << 30 ? 1L << 30 : static_cast<long>(r.rlim_cur);
    return soft > 512 ? soft - 256 : soft / 2;
}

// The reading of `pid` among the first `n` (those of the last scan, by pid).
proc_last* find_last(int pid, size_t& cursor, size_t n) {
    std::vector<proc_last>& v = scan.last;
    // /proc lists its processes in pid order, so the next one is the usual hit
    if (cursor < n && v[cursor].pid == pid) return &v[cursor++];
    auto end = v.begin() + static_cast<long>(n);
    auto it = std::lower_bound(v.begin(), end, pid,
                               [](const proc_last& k, int p) { return k.pid < p; });
    if (it == end || it->pid != pid) return nullptr;
    cursor = static_cast<size_t>(it - v.begin()) + 1;
    return &*it;
}

unsigned long inode_of(int fd) {
    struct stat s {};
    return fstat(fd, &s) == 0 ? static_cast<unsigned long>(s.st_ino) : 0;
}

// Process `pid`'s stat file under dirfd into st.buf, through the descriptor
// of its last reading `r` when it has one; -1 (errno set) when it cannot be
// opened, 0 when nothing can be read. `fd` and `inode`: the descriptor to
// keep for the next scan (-1: none).
long read_stat(int dirfd, int pid, proc_last* r, int& fd, unsigned long& inode) {
    fd = -1;
    inode = 0;
    char name[32];
    snprintf(name, sizeof name, "%d/stat", pid);
    if (r && r->fd >= 0) {
        int old = r->fd;
        r->fd = -1;  // taken over, or closed
        struct stat s {};
        bool same = scan.procfs || (fstatat(dirfd, name, &s, 0) == 0 &&
                                    static_cast<unsigned long>(s.st_ino) == r->inode);
        long n = same ? pread(old, st.buf, 1023, 0) : -1;
        if (n > 0) {
            st.buf[n] = '\0';
            fd = old;
            inode = r->inode;
            scan.kept++;
            return n;
        }
        // ended, or its pid taken by another process: open it afresh
        close(old);
    }
    int f = openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) return -1;
    long n = read(f, st.buf, 1023);
    if (n < 0) n = 0;
    st.buf[n] = '\0';
    if (n > 0 && scan.kept < scan.limit) {
        fd = f;
        inode = scan.procfs ? 0 : inode_of(f);
        scan.kept++;
    } else {
        close(f);
    }
    return n;
}

// Opens the /proc directory for a scan and sets the kept readings up for it.
DIR* scan_begin() {
    std::string root = root_path("/proc");
    DIR* d = opendir(root.c_str());
    if (!d) return nullptr;
    if (root != scan.root) {
        // another tree: its files are others, the readings stay for the rates
        for (proc_last& r : scan.last)
            if (r.fd >= 0) {
                close(r.fd);
                r.fd = -1;
            }
        scan.open = 0;
        scan.root = root;
    }
    if (scan.limit < 0) scan.limit = keep_limit();
    struct statfs f {};
    scan.procfs = fstatfs(dirfd(d), &f) == 0 && f.f_type == PROC_SUPER_MAGIC;
    scan.kept = 0;
    return d;
}

// The pid a directory entry names, 0 for anything else.
int entry_pid(int fd, const dirent* e) {
    if (!all_digits(e->d_name) || !is_dir(fd, e)) return 0;
    long pid = strtol(e->d_name, nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? static_cast<int>(pid) : 0;
}

long read_statm_file(int pid);

}  // namespace

bool proc_statm(procsinfo& pi) {
    if (pi.statm_read) return true;
    long n = read_statm_file(pi.pi_pid);
    if (n <= 0) {
        if (!gone(n)) open_failed(pi.pi_pid, "statm");
        return false;
    }
    pi.statm_read = parse_statm(st.buf, pi) == 1;
    return pi.statm_read;
}

void take_reading(proc_last& r, const procsinfo& pi) {
    r.start = pi.pi_start_time;
    r.utime = pi.pi_utime;
    r.stime = pi.pi_stime;
    r.minflt = pi.pi_minflt;
    r.majflt = pi.pi_majflt;
    r.blkio = pi.pi_delayacct_blkio_ticks;
    r.threads = pi.pi_num_threads;
}

void scan_each(const proc_visit& visit) {
    DIR* d = scan_begin();
    if (!d) {
        printf("opendir(/proc) failed");
        return;
    }
    int fd = dirfd(d);
    std::vector<proc_last>& v = scan.last;
    // The directory's link count is about its number of processes (in /proc
    // and in a tree of directories alike): room is made once, where growing
    // in steps would hold two copies at the peak.
    struct stat ds {};
    if (fstat(fd, &ds) == 0 && ds.st_nlink < (1u << 22)) {
        size_t want = std::max(static_cast<size_t>(ds.st_nlink), v.size()) + 64;
        if (v.capacity() < want) v.reserve(want + want / 16);
    }
    const unsigned now = ++scan.scans;
    const size_t listed = v.size();  // the last scan's, sorted; new ones follow
    size_t cursor = 0;
    procsinfo& pi = scan.scratch;
    for (bool more = true; more;) {
        const dirent* e = readdir(d);
        if (!e) break;
        int pid = entry_pid(fd, e);
        if (pid == 0) continue;
        proc_last* r = find_last(pid, cursor, listed);
        bool twice = r && r->scan == now;  // one pid listed twice: read, not paired
        if (twice) r = nullptr;
        int keep = -1;
        unsigned long inode = 0;
        long n = read_stat(fd, pid, r, keep, inode);
        if (n <= 0) {
            if (!gone(n)) open_failed(pid, "stat");
            continue;
        }
        pi.statm_read = false;
        bool ok = parse_stat(st.buf, pi) == 1;
        if (ok) more = visit(pi, r && r->reading ? r : nullptr);
        if (twice) {
            if (keep >= 0) {
                close(keep);
                scan.kept--;
            }
            continue;
        }
        if (!r) {
            r = &v.emplace_back();
            r->pid = pid;
        }
        r->fd = keep;
        r->inode = inode;
        r->scan = now;
        r->reading = ok;
        if (ok) take_reading(*r, pi);
    }
    closedir(d);
    // the processes not listed again have ended
    std::erase_if(v, [now](const proc_last& r) {
        if (r.scan == now) return false;
        if (r.fd >= 0) close(r.fd);
        return true;
    });
    auto by_pid = [](const proc_last& a, const proc_last& b) { return a.pid < b.pid; };
    if (!std::is_sorted(v.begin(), v.end(), by_pid)) std::sort(v.begin(), v.end(), by_pid);
    scan.open = static_cast<size_t>(scan.kept);
}

int scan_processes(std::vector<procsinfo>& table, bool grow, bool statm) {
    if (!grow && table.empty()) return 0;
    size_t count = 0;
    scan_each([&](procsinfo& pi, const proc_last*) {
        if (statm && !proc_statm(pi)) return true;
        if (count == table.size()) {
            if (!grow) return false;
            table.resize(count + count / 4 + 128);
        }
        table[count++] = pi;
        return grow || count < table.size();
    });
    return static_cast<int>(count);
}

int getprocs(int details) {
    if (details) return scan_processes(p->procs, false, true);
    DIR* d = opendir(root_path("/proc").c_str());
    if (!d) {
        printf("opendir(/proc) failed");
        return 0;
    }
    int count = 0;
    for (const dirent* e; (e = readdir(d)) != nullptr;)
        if (entry_pid(dirfd(d), e)) count++;
    closedir(d);
    return count;
}

size_t proc_kept() { return scan.open; }
size_t proc_readings() { return scan.last.size(); }
long& proc_keep_limit() {
    if (scan.limit < 0) scan.limit = keep_limit();
    return scan.limit;
}
void proc_scan_reset() {
    close_last();
    scan.root.clear();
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
            // newer letters ('I' idle, 'X' dead, ...) as the kernel prints them
            static char letter[2];
            unsigned char u = static_cast<unsigned char>(c);
            letter[0] = u > 0x20 && u < 0x7f ? c : '?';
            return letter;
        }
    }
}

std::string cmdline_text(const char* bytes, size_t n) {
    while (n > 0 && bytes[n - 1] == '\0') n--;
    std::string s(bytes, n);
    for (char& c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\0')
            c = ' ';
        else if (u < 0x20 || u == 0x7f)
            c = '?';  // a newline in an argument would end the row
    }
    return s;
}

bool read_cmdline(int pid, std::string& into) {
    char name[40];
    snprintf(name, sizeof name, "/proc/%d/cmdline", pid);
    std::string path = root_path(name);
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // a command line has no length limit; the panel and the row need its start
    long n = read(fd, st.buf, sizeof st.buf - 1);
    close(fd);
    if (n < 0) return false;
    into = cmdline_text(st.buf, static_cast<size_t>(n));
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

std::string args_lookup(const procsinfo& pi) {
    std::string cmd;
    if (!read_cmdline(pi.pi_pid, cmd) || cmd.empty()) return pi.pi_comm;
    return cmd;
}

void args_output(const procsinfo& pi, int loop) {
    if (pi.pi_pid == 0) return;
    proc_key key{pi.pi_pid, pi.pi_start_time};
    if (st.written.count(key)) return;
    std::string cmd;
    if (!read_cmdline(pi.pi_pid, cmd)) return;  // gone since the scan
    // a name may hold a line break as well, which would end the row
    if (cmd.empty()) cmd = cmdline_text(pi.pi_comm, strlen(pi.pi_comm));
    st.written.emplace(key, st.scan);
    if (st.arg_first_time) {
        out().header(make_def(tags::uarg), nullptr);
        st.arg_first_time = 0;
    }
    clean_args(cmd);
    char id[16];
    snprintf(id, sizeof id, "%07d", pi.pi_pid);
    std::string row = "UARG,";
    row.append(timestamp(loop, g.timer)).append(",").append(id).append(",");
    row.append(field_text(pi.pi_comm)).append(",").append(cmd).append("\n");
    out().text(row);
}

void args_forget_gone(const procsinfo* procs, int n) {
    if (st.written.empty()) return;
    st.scan++;
    for (int i = 0; i < n; i++) {
        auto it = st.written.find({procs[i].pi_pid, procs[i].pi_start_time});
        if (it != st.written.end()) it->second = st.scan;
    }
    std::erase_if(st.written, [](const auto& e) { return e.second != st.scan; });
}

void args_forget_unread() {
    if (st.written.empty()) return;
    st.scan++;
    for (const proc_last& r : scan.last) {
        if (!r.reading) continue;
        auto it = st.written.find({r.pid, r.start});
        if (it != st.written.end()) it->second = st.scan;
    }
    std::erase_if(st.written, [](const auto& e) { return e.second != st.scan; });
}

size_t args_remembered() { return st.written.size(); }

namespace {

int plain_open(const char* path, int flags) { return open(path, flags); }
open_fn opener = plain_open;

bool refused(int e) { return e == EACCES || e == EPERM; }

// /proc/PID/<file> into st.buf; -1 with errno set when it cannot be opened or read.
long read_proc_file(int pid, const char* file) {
    char name[48];
    snprintf(name, sizeof name, "/proc/%d/%s", pid, file);
    std::string path = root_path(name);
    int fd = opener(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // the io file is checked again when it is read (a process that changed
    // its credentials)
    long n = read(fd, st.buf, sizeof st.buf - 1);
    int e = errno;
    close(fd);
    if (n < 0) {
        errno = e;
        return -1;
    }
    st.buf[n] = '\0';
    return n;
}

long read_statm_file(int pid) { return read_proc_file(pid, "statm"); }

}  // namespace

open_fn& proc_open() { return opener; }

int parse_io(const char* text, proc_io& io) {
    static constexpr const char* names[] = {"rchar",      "wchar",       "syscr",
                                            "syscw",      "read_bytes",  "write_bytes",
                                            "cancelled_write_bytes"};
    unsigned long long* into[] = {&io.rchar,      &io.wchar,       &io.syscr,
                                  &io.syscw,      &io.read_bytes,  &io.write_bytes,
                                  &io.cancelled_write_bytes};
    io = proc_io{};
    int found = 0;
    for (const char* line = text; *line;) {
        const char* end = strchr(line, '\n');
        const char* colon = strchr(line, ':');
        if (colon && (!end || colon < end)) {
            size_t len = static_cast<size_t>(colon - line);
            for (unsigned i = 0; i < 7; i++) {
                if (strlen(names[i]) != len || strncmp(line, names[i], len) != 0) continue;
                const char* v = colon + 1;
                while (*v == ' ' || *v == '\t') v++;
                // a value of the line itself, not of the next one
                if ((io.have & (1u << i)) == 0 && isdigit(static_cast<unsigned char>(*v)) &&
                    next(v, *into[i])) {
                    io.have |= 1u << i;
                    found++;
                }
                break;
            }
        }
        if (!end) break;
        line = end + 1;
    }
    return found;
}

io_rate io_rates(const proc_io& now, const proc_io& before, double elapsed) {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    io_rate r{none, none, none, none};
    if (!(elapsed > 0) || !std::isfinite(elapsed)) return r;
    auto rate = [&](unsigned bit, unsigned long long a, unsigned long long b, double per) {
        unsigned m = 1u << bit;
        if (!(now.have & m) || !(before.have & m) || a < b) return none;
        return static_cast<double>(a - b) / per / elapsed;
    };
    r.read_calls = rate(2, now.syscr, before.syscr, 1);
    r.write_calls = rate(3, now.syscw, before.syscw, 1);
    r.read_kb = rate(4, now.read_bytes, before.read_bytes, 1024);
    r.write_kb = rate(5, now.write_bytes, before.write_bytes, 1024);
    return r;
}

io_status proc_io_rates(const procsinfo& pi, long pass, double elapsed, io_rate& into) {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    into = {none, none, none, none};
    long n = read_proc_file(pi.pi_pid, "io");
    if (n < 0 && refused(errno)) return io_status::denied;
    proc_io now;
    if (n <= 0 || parse_io(st.buf, now) == 0) return io_status::absent;
    auto [it, fresh] = st.io.try_emplace(proc_key{pi.pi_pid, pi.pi_start_time}, now, pass);
    if (!fresh) {
        if (it->second.second == pass - 1) into = io_rates(now, it->second.first, elapsed);
        it->second = {now, pass};
    }
    return io_status::ok;
}

void io_forget(long pass) {
    std::erase_if(st.io, [pass](const auto& e) { return e.second.second != pass; });
}

size_t io_remembered() { return st.io.size(); }

std::string proc_cgroup_path(const char* text) {
    // cgroup v2's one hierarchy when there is one; else a v1 hierarchy
    std::string v2 = cgroup_path_of(text);
    if (!v2.empty()) return v2;
    std::string first, systemd;
    bool have_first = false, have_systemd = false;
    for (const char* line = text; *line;) {
        const char* end = strchr(line, '\n');
        std::string_view l(line, end ? static_cast<size_t>(end - line) : strlen(line));
        size_t a = l.find(':');
        size_t b = a == std::string_view::npos ? a : l.find(':', a + 1);
        if (b != std::string_view::npos) {
            std::string_view ctl = l.substr(a + 1, b - a - 1), path = l.substr(b + 1);
            if (!have_first) {
                first = path;
                have_first = true;
            }
            // v1: the controllers are a comma-separated list
            for (size_t c = 0; c <= ctl.size();) {
                size_t e = ctl.find(',', c);
                if (e == std::string_view::npos) e = ctl.size();
                if (ctl.substr(c, e - c) == "name=systemd" && !have_systemd) {
                    systemd = path;
                    have_systemd = true;
                }
                c = e + 1;
            }
        }
        if (!end) break;
        line = end + 1;
    }
    return have_systemd ? systemd : first;
}

bool read_cgroup(int pid, std::string& into) {
    if (read_proc_file(pid, "cgroup") < 0) return false;
    into = proc_cgroup_path(st.buf);
    return true;
}

void args_reset() {
    st.written.clear();
    st.scan = 0;
    st.arg_first_time = 1;
}

}  // namespace vrix
