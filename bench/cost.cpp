// What vrix costs the machine it watches, beside the floor (vrix_floor: the
// same files read and nothing done with them), in one table: CPU per pass
// (the median of interleaved rounds; start-up taken out by running each case
// for 1 and for N+1 passes), the ratio to the naive and the kept-open floor,
// and the peak resident size; then the start-up, and each goal met or
// missed. BENCH_QUICK=1: one round, fewer passes; BENCH_FULL=1: more;
// VRIX_BENCH_BINARY=PATH: another vrix build in place of this one.
//   vrix_cost_bench                 the table
//   vrix_cost_bench --rusage FILE PROGRAM ARGS...   (used inside tmux)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "generate.h"

namespace {

struct usage {
    double cpu = -1;  // seconds of the process and the children it waited for
    double wall = 0;
    long rss_kb = 0;
    bool ok = false;
};

double now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec * 1e-6;
}

double seconds(const struct timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; }

// Runs argv with the extra environment; its usage, and its output in `out`.
usage run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          std::string* out = nullptr) {
    usage u;
    int pipefd[2] = {-1, -1};
    if (out && pipe(pipefd) != 0) return u;
    double t0 = now();
    pid_t pid = fork();
    if (pid < 0) return u;
    if (pid == 0) {
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        if (out) {
            dup2(pipefd[1], 1);
            close(pipefd[0]);
        }
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execv(a[0], a.data());
        _exit(127);
    }
    if (out) {
        close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
        close(pipefd[0]);
    }
    int st = 0;
    struct rusage ru {};
    if (wait4(pid, &st, 0, &ru) < 0) return u;
    u.wall = now() - t0;
    u.cpu = seconds(ru.ru_utime) + seconds(ru.ru_stime);
    u.rss_kb = ru.ru_maxrss;
    u.ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    return u;
}

// Inside tmux: runs the program and writes its usage to FILE when it ends.
int rusage_mode(int argc, char** argv) {
    std::vector<std::string> a(argv + 3, argv + argc);
    usage u = run(a, {});
    std::string tmp = std::string(argv[2]) + ".part";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return 1;
    fprintf(f, "%.6f %.6f %ld %d\n", u.cpu, u.wall, u.rss_kb, u.ok ? 1 : 0);
    if (fclose(f) != 0) return 1;
    return rename(tmp.c_str(), argv[2]) == 0 ? 0 : 1;
}

std::string self_path;
std::string work_dir;
// VRIX_BENCH_BINARY measures another build (a before beside an after).
std::string vrix_binary = VRIX_BINARY;

std::vector<std::string> root_env(const std::string& root) {
    std::vector<std::string> e = {"VRIXDEBUG=1"};  // stays in the foreground
    if (!root.empty()) e.push_back("VRIX_ROOT=" + root);
    return e;
}

// A capture of `count` passes without a wait.
usage capture(const std::string& root, int count, bool top) {
    std::vector<std::string> a = {vrix_binary, "-F", work_dir + "/capture", "-s", "0", "-c",
                                  std::to_string(count)};
    if (top) a.push_back("-t");
    return run(a, root_env(root));
}

// Every panel on, in a tmux pane of 240 x 80, through --rusage.
const char* const every_panel = "cmLVkSnNjdtlrpav";
usage interactive(const std::string& root, int count) {
    usage u;
    std::string sock = work_dir + "/tmux.sock", done = work_dir + "/usage";
    unlink(done.c_str());
    std::string cmd = "env VRIX=" + std::string(every_panel) +
                      (root.empty() ? "" : " VRIX_ROOT='" + root + "'") + " '" + self_path +
                      "' --rusage '" + done + "' " + vrix_binary + " -s 0 -c " +
                      std::to_string(count);
    std::string start = "tmux -S '" + sock + "' -f /dev/null new-session -d -x 240 -y 80 \"" +
                        cmd + "\" 2>/dev/null";
    if (system(start.c_str()) != 0) return u;
    // The bench waits for the run's end; a run that never ends is cut at 10 minutes.
    for (int i = 0; i < 60000; i++) {
        if (access(done.c_str(), F_OK) == 0) break;
        usleep(10000);
    }
    std::string stop = "tmux -S '" + sock + "' kill-server 2>/dev/null";
    if (system(stop.c_str()) != 0) { /* already gone with its one pane */ }
    FILE* f = fopen(done.c_str(), "r");
    if (!f) return u;
    int ok = 0;
    if (fscanf(f, "%lf %lf %ld %d", &u.cpu, &u.wall, &u.rss_kb, &ok) == 4) u.ok = ok == 1;
    fclose(f);
    return u;
}

struct figure {
    double us = -1;    // CPU microseconds a pass
    long rss_kb = 0;   // peak resident size
};

// One measure of one case: the difference of N+1 passes and 1 pass.
template <typename F>
figure per_pass(F&& one, int passes) {
    usage a = one(1), b = one(passes + 1);
    figure f;
    if (!a.ok || !b.ok) return f;
    f.us = std::max(0.0, (b.cpu - a.cpu) / passes * 1e6);
    f.rss_kb = b.rss_kb;
    return f;
}

figure floor_run(const std::string& root, bool kept, bool procs, int passes) {
    std::vector<std::string> a = {VRIX_FLOOR_BINARY, kept ? "kept" : "naive",
                                  std::to_string(passes)};
    if (procs) a.push_back("procs");
    std::string out;
    usage u = run(a, root.empty() ? std::vector<std::string>{} : std::vector<std::string>{"VRIX_ROOT=" + root}, &out);
    figure f;
    if (!u.ok) return f;
    std::istringstream in(out);
    in >> f.us >> f.rss_kb;
    return f;
}

double median(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A row of the table: its figures over the rounds.
struct row {
    explicit row(const char* n) : name(n) {}
    std::string name;
    std::vector<double> us;
    long rss_kb = 0;
    double med() const { return median(us); }
    void add(const figure& f) {
        us.push_back(f.us);
        rss_kb = std::max(rss_kb, f.rss_kb);
    }
};

struct goal {
    std::string text;
    bool met;
    std::string figure;
};
std::vector<goal> goals;
double one_pass_us = 0;  // of a capture without processes

void print_row(const row& r, double naive, double kept) {
    double m = r.med();
    char a[32] = "-", b[32] = "-", rss[32] = "-";
    if (m >= 0 && naive > 0) snprintf(a, sizeof a, "%.2f", m / naive);
    if (m >= 0 && kept > 0) snprintf(b, sizeof b, "%.2f", m / kept);
    if (r.rss_kb > 0) snprintf(rss, sizeof rss, "%.1f MB", r.rss_kb / 1024.0);
    if (m < 0)
        printf("  %-34s %12s %9s %9s %10s\n", r.name.c_str(), "failed", "-", "-", "-");
    else
        printf("  %-34s %12.1f %9s %9s %10s\n", r.name.c_str(), m, a, b, rss);
}

struct tree {
    std::string label;   // "real /proc", "1,000 generated processes", ...
    std::string root;    // "" for the real /proc
    int passes;          // passes of a case with processes
    long procs;          // processes, for the goals (0: not a goal's tree)
};

// Spawns n sleeping children; their pids.
std::vector<pid_t> sleepers(int n) {
    std::vector<pid_t> v;
    for (int i = 0; i < n; i++) {
        pid_t p = fork();
        if (p < 0) break;
        if (p == 0) {
            execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            _exit(127);
        }
        v.push_back(p);
    }
    return v;
}

void stop_sleepers(std::vector<pid_t>& v) {
    for (pid_t p : v) kill(p, SIGKILL);
    for (pid_t p : v) waitpid(p, nullptr, 0);
    v.clear();
}

long count_processes() {
    long n = 0;
    std::string out;
    run({"/bin/sh", "-c", "ls /proc | grep -c '^[0-9]'"}, {}, &out);
    n = atol(out.c_str());
    return n;
}

// Forks and execs of a start-up, counted by strace when it is there.
std::string startup_forks() {
    if (system("command -v strace >/dev/null 2>&1") != 0) return "forks: strace not installed";
    std::string log = work_dir + "/strace.txt";
    std::vector<std::string> a = {"/bin/sh", "-c",
                                  "strace -f -c -e trace=process -o '" + log + "' " +
                                      vrix_binary + " -F '" + work_dir +
                                      "/capture' -s 0 -c 1 >/dev/null 2>&1"};
    run(a, {"VRIXDEBUG=1"});
    std::ifstream in(log);
    std::string line;
    long forks = 0, execs = 0;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::vector<std::string> f;
        std::string x;
        while (w >> x) f.push_back(x);
        if (f.size() < 5) continue;
        const std::string& name = f.back();
        long calls = atol(f[3].c_str());
        if (name == "clone" || name == "clone3" || name == "fork" || name == "vfork") forks += calls;
        if (name == "execve") execs += calls;
    }
    return "forks " + std::to_string(forks) + ", execs " + std::to_string(execs - 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && strcmp(argv[1], "--rusage") == 0) return rusage_mode(argc, argv);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return 1;
    exe[n] = '\0';
    self_path = exe;
    if (const char* b = getenv("VRIX_BENCH_BINARY")) vrix_binary = b;
    char dir[] = "/tmp/vrix-cost-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    work_dir = dir;

    bool quick = getenv("BENCH_QUICK") != nullptr, full = getenv("BENCH_FULL") != nullptr;
    int rounds = quick ? 1 : full ? 5 : 3;
    double scale = quick ? 0.3 : full ? 2.0 : 0.5;
    auto passes = [&](int base) { return std::max(2, static_cast<int>(base * scale)); };

    std::string fixtures = VRIX_FIXTURES;
    std::vector<tree> trees = {{"real /proc", "", passes(200), 0}};
    for (int k : {1000, 10000, 30000}) {
        std::string root = bench::process_tree(fixtures + "/basic", k);
        if (root.empty()) {
            fprintf(stderr, "could not write a tree of %d processes\n", k);
            continue;
        }
        char label[64];
        snprintf(label, sizeof label, "%d,%03d generated processes", k / 1000, k % 1000);
        trees.push_back({label, root, passes(k >= 30000 ? 4 : k >= 10000 ? 12 : 100), k});
    }
    int sleeping = full ? 10000 : 1000;

    printf("What vrix costs a pass (%d round%s, medians; CPU of the process and its children)\n",
           rounds, rounds > 1 ? "s" : "");
    printf("  %-34s %12s %9s %9s %10s\n", "", "CPU us/pass", "x naive", "x kept", "peak RSS");

    // Without processes: the real /proc only (a generated tree holds the same system files).
    {
        row fn("floor, naive"), fk("floor, kept open"), cap("vrix capture");
        int sys_passes = passes(2000);
        for (int r = 0; r < rounds; r++) {
            fn.add(floor_run("", false, false, sys_passes));
            fk.add(floor_run("", true, false, sys_passes));
            cap.add(per_pass([&](int c) { return capture("", c, false); }, sys_passes));
        }
        printf("without processes, real /proc (%ld processes)\n", count_processes());
        double a = fn.med(), b = fk.med();
        print_row(fn, a, b);
        print_row(fk, a, b);
        print_row(cap, a, b);
        one_pass_us = std::max(0.0, cap.med());
        char fig[64];
        snprintf(fig, sizeof fig, "%.2fx", b > 0 ? cap.med() / b : -1.0);
        goals.push_back({"capture without processes <= 1.3x the kept-open floor",
                         b > 0 && cap.med() >= 0 && cap.med() <= 1.3 * b, fig});
    }

    std::vector<pid_t> sleep_pids;
    tree slept{"", "", passes(60), 0};
    auto measure_tree = [&](const tree& t) {
        row fn("floor, naive"), fk("floor, kept open"), top("vrix capture -t"),
            cur("vrix interactive, every panel");
        for (int r = 0; r < rounds; r++) {
            fn.add(floor_run(t.root, false, true, t.passes));
            fk.add(floor_run(t.root, true, true, t.passes));
            top.add(per_pass([&](int c) { return capture(t.root, c, true); }, t.passes));
            cur.add(per_pass([&](int c) { return interactive(t.root, c); }, t.passes));
        }
        printf("%s, %d passes\n", t.label.c_str(), t.passes);
        double a = fn.med(), b = fk.med();
        print_row(fn, a, b);
        print_row(fk, a, b);
        print_row(top, a, b);
        print_row(cur, a, b);
        char fig[96];
        if (t.procs) {
            snprintf(fig, sizeof fig, "%.2fx", a > 0 ? top.med() / a : -1.0);
            goals.push_back({"capture -t <= 0.6x the floor at " + t.label,
                             a > 0 && top.med() >= 0 && top.med() <= 0.6 * a, fig});
        }
        long limit = t.procs == 10000 ? 6 * 1024 : t.procs == 30000 ? 12 * 1024 : 0;
        if (limit) {
            snprintf(fig, sizeof fig, "%.1f MB", top.rss_kb / 1024.0);
            goals.push_back({"peak RSS <= " + std::to_string(limit / 1024) + " MB at " + t.label,
                             top.rss_kb > 0 && top.rss_kb <= limit, fig});
        }
        snprintf(fig, sizeof fig, "%.2fx", top.med() > 0 ? cur.med() / top.med() : -1.0);
        goals.push_back({"interactive <= 1.1x capture -t at " + t.label,
                         top.med() > 0 && cur.med() >= 0 && cur.med() <= 1.1 * top.med(), fig});
    };
    for (const tree& t : trees) {
        tree u = t;
        if (u.root.empty()) u.label += " (" + std::to_string(count_processes()) + " processes)";
        measure_tree(u);
    }
    sleep_pids = sleepers(sleeping);
    if (!sleep_pids.empty()) {
        slept.label = "real /proc with " + std::to_string(sleep_pids.size()) +
                      " sleeping processes (" + std::to_string(count_processes()) + " in all)";
        measure_tree(slept);
    }
    stop_sleepers(sleep_pids);

    // Start-up: a capture of one pass, less that pass.
    {
        std::vector<double> cpu, wall;
        for (int r = 0; r < std::max(3, rounds); r++) {
            usage u = capture("", 1, false);
            if (u.ok) {
                cpu.push_back(u.cpu * 1e3 - one_pass_us / 1e3);
                wall.push_back(u.wall);
            }
        }
        double c = median(cpu), w = median(wall);
        std::string forks = startup_forks();
        printf("start-up (-s 0 -c 1, real /proc): %.1f ms CPU before the first pass, its "
               "commands' included, %.2f s wall "
               "(1 s of it the pause before the first pass), %s\n",
               c, w, forks.c_str());
        char fig[32];
        snprintf(fig, sizeof fig, "%.1f ms", c);
        goals.push_back({"start-up <= 15 ms CPU before the first pass", c >= 0 && c <= 15, fig});
    }

    printf("goals\n");
    for (const goal& g : goals)
        printf("  %-6s %-62s %s\n", g.met ? "met" : "MISSED", g.text.c_str(), g.figure.c_str());

    std::string rm = "rm -rf '" + work_dir + "'";
    for (const tree& t : trees)
        if (!t.root.empty()) rm += " '" + t.root + "'";
    if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove the bench's files\n");
    return 0;
}
