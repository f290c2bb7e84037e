// The floor a monitor is measured against: it reads what a capture pass
// reads (the system files, every mount written, the mount table, the
// cgroup directory, and with `procs` each process's stat and statm) and
// nothing more: no parsing, no output.
//   vrix_floor naive|kept PASSES [procs]
// naive: every file opened, read and closed each pass (a mount opened,
// asked with fstatfs, closed); kept: descriptors kept across passes and
// read again from offset 0 with pread. VRIX_ROOT reads under a tree.
// Prints the CPU microseconds of one pass (the first pass, which opens
// what is kept, is not counted) and the peak resident size in KB.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::string root;
char buf[1 << 16];

std::string under(const std::string& path) { return root + path; }

// The whole file from offset 0, as a reader of counters must take it.
void read_all(int fd) {
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n <= 0) return;
        at += n;
    }
}

void read_once(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    read_all(fd);
    close(fd);
}

const char* const system_files[] = {
    "/proc/stat",         "/proc/meminfo",      "/proc/vmstat",     "/proc/uptime",
    "/proc/loadavg",      "/proc/pressure/cpu", "/proc/pressure/memory",
    "/proc/pressure/io",  "/proc/net/dev",      "/proc/diskstats",
};

std::string cgroup_dir;  // the first cgroup2 mount, listed each pass as vrix does

// The mount points a capture writes (its rule leaves out the kernel's own).
std::vector<std::string> mount_points() {
    std::vector<std::string> out;
    bool info = true;
    FILE* f = fopen(under("/proc/self/mountinfo").c_str(), "r");
    if (!f) {
        info = false;
        f = fopen(under("/proc/self/mounts").c_str(), "r");
    }
    if (!f) f = fopen(under("/etc/mtab").c_str(), "r");
    if (!f) return out;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        char a[1024], b[1024], c[1024], d[1024], e[1024];
        int got = sscanf(line, "%1023s %1023s %1023s %1023s %1023s", a, b, c, d, e);
        std::string name = info ? (got == 5 ? e : "") : (got >= 2 ? b : "");
        bool v2 = info ? strstr(line, " - cgroup2 ") != nullptr : got >= 3 && strcmp(c, "cgroup2") == 0;
        if (v2 && cgroup_dir.empty()) cgroup_dir = under(name);
        auto starts = [&](const char* p) { return name.rfind(p, 0) == 0; };
        if (name.empty() || starts("/proc") || starts("/sys") || starts("/dev/pts") ||
            starts("/dev/shm") || starts("/var/lib/nfs/rpc"))
            continue;
        out.push_back(under(name));
    }
    fclose(f);
    return out;
}

struct kept_proc {
    int stat = -1, statm = -1;
    bool seen = false;
};

struct floor_state {
    bool kept = false, procs = false;
    std::vector<std::string> files, mounts;
    std::vector<int> file_fds, mount_fds;
    int mounts_fd = -1;
    std::map<long, kept_proc> pids;
};

void list_cgroups() {
    if (cgroup_dir.empty()) return;
    DIR* d = opendir(cgroup_dir.c_str());
    if (!d) return;
    while (readdir(d)) {
    }
    closedir(d);
}

void system_pass(floor_state& s) {
    list_cgroups();
    if (!s.kept) {
        for (const std::string& f : s.files) read_once(f);
        read_once(under("/proc/self/mountinfo"));
        for (const std::string& m : s.mounts) {
            int fd = open(m.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            struct statfs sf;
            fstatfs(fd, &sf);
            close(fd);
        }
        return;
    }
    if (s.file_fds.empty()) {
        for (const std::string& f : s.files) s.file_fds.push_back(open(f.c_str(), O_RDONLY | O_CLOEXEC));
        for (const std::string& m : s.mounts) s.mount_fds.push_back(open(m.c_str(), O_RDONLY | O_CLOEXEC));
        s.mounts_fd = open(under("/proc/self/mountinfo").c_str(), O_RDONLY | O_CLOEXEC);
        if (s.mounts_fd >= 0) read_all(s.mounts_fd);
    }
    // the kernel marks the kept table when mounts change
    struct pollfd pf {s.mounts_fd, POLLPRI, 0};
    if (s.mounts_fd >= 0 && poll(&pf, 1, 0) > 0) read_all(s.mounts_fd);
    for (int fd : s.file_fds)
        if (fd >= 0) read_all(fd);
    for (int fd : s.mount_fds) {
        struct statfs sf;
        if (fd >= 0) fstatfs(fd, &sf);
    }
}

void process_pass(floor_state& s) {
    DIR* d = opendir(under("/proc").c_str());
    if (!d) return;
    for (auto& [pid, k] : s.pids) k.seen = false;
    std::string dir = under("/proc/");
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        std::string base = dir + e->d_name;
        if (!s.kept) {
            read_once(base + "/stat");
            read_once(base + "/statm");
            continue;
        }
        kept_proc& k = s.pids[atol(e->d_name)];
        k.seen = true;
        if (k.stat < 0) k.stat = open((base + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (k.statm < 0) k.statm = open((base + "/statm").c_str(), O_RDONLY | O_CLOEXEC);
        // past the descriptor limit: opened each pass, as a monitor must then
        if (k.stat >= 0) read_all(k.stat);
        else read_once(base + "/stat");
        if (k.statm >= 0) read_all(k.statm);
        else read_once(base + "/statm");
    }
    closedir(d);
    for (auto it = s.pids.begin(); it != s.pids.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        if (it->second.stat >= 0) close(it->second.stat);
        if (it->second.statm >= 0) close(it->second.statm);
        it = s.pids.erase(it);
    }
}

double cpu_seconds() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: vrix_floor naive|kept PASSES [procs]\n");
        return 2;
    }
    const char* r = getenv("VRIX_ROOT");
    root = r ? r : "";
    while (!root.empty() && root.back() == '/') root.pop_back();
    floor_state s;
    s.kept = strcmp(argv[1], "kept") == 0;
    s.procs = argc > 3 && strcmp(argv[3], "procs") == 0;
    int passes = atoi(argv[2]) > 0 ? atoi(argv[2]) : 1;
    for (const char* f : system_files) s.files.push_back(under(f));
    s.mounts = mount_points();
    if (s.kept) {
        // as a monitor that keeps a descriptor per process must
        struct rlimit rl {};
        if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
            rl.rlim_cur = rl.rlim_max;
            setrlimit(RLIMIT_NOFILE, &rl);
        }
    }
    auto pass = [&] {
        system_pass(s);
        if (s.procs) process_pass(s);
    };
    pass();  // opens what is kept
    double t0 = cpu_seconds();
    for (int i = 0; i < passes; i++) pass();
    double per = (cpu_seconds() - t0) / passes * 1e6;
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    printf("%.2f %ld\n", per, ru.ru_maxrss);
    return 0;
}
