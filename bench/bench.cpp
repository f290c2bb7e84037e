// Benchmarks: passes per second of a capture run with no wait between passes
// (-s 0), on a fixture kernel and on the real /proc, with CPU time per pass.
// Start-up (configuration commands, the one-second pause) is taken out by
// running each case twice with different counts and using the difference.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ncurses.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/loop.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/cpu.h"
#include "sections/table.h"

namespace {

struct Run {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds of vrix and its children
    long rss_kb = 0;  // peak resident size
};

double now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec * 1e-6;
}

Run run(const std::string& root, int count, const std::string& out,
        const std::vector<std::string>& extra = {}) {
    Run r;
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!root.empty()) setenv("VRIX_ROOT", root.c_str(), 1);
        setenv("VRIXDEBUG", "1", 1);
        std::string c = std::to_string(count);
        std::vector<const char*> argv = {VRIX_BINARY, "-F", out.c_str()};
        for (const auto& a : extra) argv.push_back(a.c_str());
        for (const char* a : {"-s", "0", "-c"}) argv.push_back(a);
        argv.push_back(c.c_str());
        argv.push_back(nullptr);
        execv(VRIX_BINARY, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int st = 0;
    struct rusage ru {};
    wait4(pid, &st, 0, &ru);
    r.wall = now() - t0;
    r.rss_kb = ru.ru_maxrss;
    r.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec +
            ru.ru_stime.tv_usec * 1e-6;
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) fprintf(stderr, "vrix run failed\n");
    return r;
}

// CPU microseconds per pass.
double bench(const char* name, const std::string& root, int passes,
             const std::vector<std::string>& extra = {}) {
    char dir[] = "/tmp/vrix-bench-XXXXXX";
    if (!mkdtemp(dir)) return 0;
    std::string out = std::string(dir) + "/capture";
    Run base = run(root, 1, out, extra);
    Run full = run(root, passes + 1, out, extra);
    double wall = full.wall - base.wall, cpu = full.cpu - base.cpu;
    if (wall <= 0) wall = 1e-9;
    // The same peak after 1 and after N passes: nothing grows per pass.
    printf("%-22s %8d passes  %10.0f passes/s  %8.1f us CPU/pass  %8.1f us wall/pass  "
           "max RSS %ld KB (1 pass: %ld KB)\n",
           name, passes, passes / wall, cpu / passes * 1e6, wall / passes * 1e6, full.rss_kb,
           base.rss_kb);
    std::string cmd = std::string("rm -rf ") + dir;
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir);
    return cpu / passes * 1e6;
}

// The basic fixture tree with a diskstats of n busy disks, in a temp dir.
std::string disk_tree(int n) {
    char dir[] = "/tmp/vrix-bench-disks-XXXXXX";
    if (!mkdtemp(dir)) return "";
    std::string cmd = std::string("cp -r ") + VRIX_FIXTURES + "/basic/proc " + dir;
    if (system(cmd.c_str()) != 0) return "";
    std::string path = std::string(dir) + "/proc/diskstats";
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return "";
    for (int i = 0; i < n; i++)
        fprintf(f, "   8 %7d sd%d %d 12 %d 400 %d 30 %d 500 1 %d 900 0 0 0 0\n", i, i, 1000 + i,
                8000 + i, 200 + i, 1600 + i, 1000 + i);
    if (fclose(f) != 0) return "";
    return dir;
}

void disk_scaling(int passes) {
    std::string small = disk_tree(100), large = disk_tree(1000);
    if (small.empty() || large.empty()) {
        fprintf(stderr, "could not write the disk trees\n");
        return;
    }
    double a = bench("100 disks", small, passes, {"-d", "1000"});
    double b = bench("1000 disks", large, passes, {"-d", "1000"});
    printf("per-pass CPU, 1000 disks / 100 disks: %.1f; %.2f us per added disk\n",
           a > 0 ? b / a : 0.0, (b - a) / 900);
    std::string cmd = "rm -rf " + small + " " + large;
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove the disk trees\n");
}

void write_text(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return;
    if (fwrite(text.data(), 1, text.size(), f) != text.size()) fprintf(stderr, "short write %s\n", path.c_str());
    fclose(f);
}

double cpu_now() {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// /proc/stat of n CPUs after `step` intervals, each CPU busy in its own measure.
std::string many_cpu_stat(int n, int step) {
    std::string stat = "cpu  0 0 0 0 0 0 0 0 0 0\n";
    for (int k = 0; k < n; k++) {
        long long busy = (7 * k + step) % 100;
        stat += "cpu" + std::to_string(k) + " " + std::to_string(1000 + 50LL * step + busy) +
                " 3 " + std::to_string(200 + 20LL * step) + " " +
                std::to_string(9000 + 130LL * step - busy) + " 10 0 4 0 0 0\n";
    }
    return stat + "intr 1 0\nctxt 2\nbtime 3\nprocesses 4\nprocs_running 1\nprocs_blocked 0\n";
}

// A /proc/stat of n CPUs and their SMT8 topology files (12 cores a chip).
std::string many_cpu_tree(int n) {
    char dir[] = "/tmp/vrix-bench-cpus-XXXXXX";
    if (!mkdtemp(dir)) return "";
    std::string root = dir;
    std::string cmd = "cp -r '" + std::string(VRIX_FIXTURES) + "/basic/proc' '" + root + "/'";
    if (system(cmd.c_str()) != 0) return "";
    for (int k = 0; k < n; k++) {
        std::string d = root + "/sys/devices/system/cpu/cpu" + std::to_string(k) + "/topology";
        cmd = "mkdir -p '" + d + "'";
        if (system(cmd.c_str()) != 0) return "";
        write_text(d + "/thread_siblings_list",
                   std::to_string(k / 8 * 8) + "-" + std::to_string(k / 8 * 8 + 7) + "\n");
        write_text(d + "/physical_package_id", std::to_string(k / 96) + "\n");
    }
    write_text(root + "/proc/stat", many_cpu_stat(n, 0));
    return root;
}

// The CPU panel alone, drawn off-screen over 1,536 CPUs: CPU microseconds
// of a whole interactive pass (read, derive, draw, screen update) and of the
// panel's drawing alone, in each form.
void many_cpu_panel(int passes) {
    std::string root = many_cpu_tree(1536);
    if (root.empty()) {
        fprintf(stderr, "could not write the CPU tree\n");
        return;
    }
    FILE* out = fopen("/dev/null", "w");
    FILE* in = fopen("/dev/null", "r");
    SCREEN* scr = out && in ? newterm("vt100", out, in) : nullptr;
    if (!scr) {
        fprintf(stderr, "no off-screen terminal\n");
        return;
    }
    printf("CPU panel alone, 1,536 CPUs (SMT8, 16 chips), drawn off-screen\n");
    for (int size : {0, 1}) {
        resizeterm(size ? 50 : 24, size ? 160 : 80);
        vrix::reset_state();
        vrix::set_root(root);
        vrix::g.cursed = 1;
        vrix::g.welcome = 0;
        vrix::g.show_smp = 1;
        vrix::g.maxloops = 1 << 30;
        vrix::initial_fill();
        vrix::g.loop = 0;
        vrix::padsmp = newpad(256, 150);
        int step = 0;
        const char* names[] = {"auto", "one per row", "columns", "per core", "per chip"};
        for (int form = 0; form < 5; form++) {
            if (form > 0) vrix::cpu_section.key('e');
            int n = form == 1 ? passes / 10 + 1 : passes;
            double spent = 0;
            for (int i = 0; i < n; i++) {  // a new reading each pass, written outside the clock
                write_text(root + "/proc/stat", many_cpu_stat(1536, ++step));
                double t0 = cpu_now();
                vrix::g.loop = vrix::g.loop + 1;
                vrix::run_pass(vrix::q->time + 2.0, 2.0, 1700000000, nullptr);
                spent += cpu_now() - t0;
            }
            double pass = spent / n * 1e6;
            double t0 = cpu_now();
            for (int i = 0; i < n; i++) vrix::cpu_section.draw();
            double draw = (cpu_now() - t0) / n * 1e6;
            printf("  %3dx%-2d %-12s %8.1f us CPU/pass  %8.1f us CPU/draw of the panel\n",
                   size ? 160 : 80, size ? 50 : 24, names[form], pass, draw);
        }
        delwin(vrix::padsmp);
        vrix::padsmp = nullptr;
    }
    endwin();
    delscreen(scr);
    fclose(out);
    fclose(in);
    std::string cmd = "rm -rf '" + root + "'";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int passes = argc > 1 ? atoi(argv[1]) : 5000;
    if (argc > 2 && strcmp(argv[2], "cpus") == 0) {  // this case only
        many_cpu_panel(passes);
        return 0;
    }
    printf("capture run, -s 0 (start-up excluded)\n");
    bench("fixture tree (basic)", std::string(VRIX_FIXTURES) + "/basic", passes);
    bench("real /proc", "", passes);
    disk_scaling(passes / 5 > 0 ? passes / 5 : 1);
    // Process trees of 1,000 to 30,000: vrix_cost_bench's table.
    many_cpu_panel(passes / 5 > 0 ? passes / 5 : 1);
    return 0;
}
