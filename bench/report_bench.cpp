// The chart report over a generated day at 60 s: 1,440 snapshots of a machine
// with 64 CPUs, 200 disks and 500 processes. Goals: under 1 s of CPU per
// 100 MB of capture, peak memory below the capture's size, a page under 5 MB.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "generate.h"

using bench::generate;

namespace {

// A machine with disks in `tags` split rows of three: DISKBUSY, DISKBUSY1, ...
bool generate_splits(const std::string& path, int tags) {
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    fprintf(f, "AAA,host,splits\nAAA,interval,60\n");
    for (const char* k : {"DISKBUSY", "DISKREAD", "DISKWRITE", "DISKXFER"})
        for (int t = 0; t < tags; t++) {
            // The first tag of a kind is the bare name and later ones add their number, so 200
            // tags run from DISKBUSY to DISKBUSY199. Tag t names disks t * 3 to t * 3 + 2: tag 2
            // heads sd6, sd7 and sd8.
            fprintf(f, t ? "%s%d,Disk splits" : "%s,Disk splits", k, t);
            for (int i = 0; i < 3; i++) fprintf(f, ",sd%d", t * 3 + i);
            fprintf(f, "\n");
        }
    for (int s = 1; s <= 20; s++) {
        // The snapshot number is also the minute, so it has to stay below 60 for a valid time.
        fprintf(f, "ZZZZ,T%04d,00:%02d:00,21-DEC-2026\n", s, s);
        for (const char* k : {"DISKBUSY", "DISKREAD", "DISKWRITE", "DISKXFER"})
            for (int t = 0; t < tags; t++) {
                if (t) fprintf(f, "%s%d,T%04d,%d,1,2\n", k, t, s, t % 7);
                else fprintf(f, "%s,T%04d,0,1,2\n", k, s);
            }
    }
    return fclose(f) == 0;
}

// Runs the report program on one capture and returns its user plus system seconds, or -1 unless it
// exits with 0. wait4 fills ru with the usage of the child it reaps, so the CPU spent on
// generating the capture stays out of the figure.
double report_cpu(const std::string& capture, const std::string& page) {
    pid_t pid = fork();
    if (pid == 0) {
        execl(VRIX_REPORT_BINARY, VRIX_REPORT_BINARY, "-o", page.c_str(), capture.c_str(),
              static_cast<char*>(nullptr));
        // Reached when execl fails: _exit leaves without flushing stdio buffers copied from the
        // parent, and status 127 makes the caller return -1.
        _exit(127);
    }
    int st = 0;
    struct rusage ru {};
    wait4(pid, &st, 0, &ru);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
}

}  // namespace

// With a directory argument the capture and the page are left there to look at.
int main(int argc, char** argv) {
    char tmp[] = "/tmp/vrix-report-bench-XXXXXX";
    const char* dir = argc > 1 ? argv[1] : mkdtemp(tmp);
    if (!dir) return 1;
    std::string capture = std::string(dir) + "/day.vrix", page = std::string(dir) + "/day.html";
    if (!generate(capture, 1440, 64, 200, 500)) {
        fprintf(stderr, "could not write %s\n", capture.c_str());
        return 1;
    }
    struct stat cs {}, ps {};
    stat(capture.c_str(), &cs);
    pid_t pid = fork();
    if (pid == 0) {
        execl(VRIX_REPORT_BINARY, VRIX_REPORT_BINARY, "-o", page.c_str(), capture.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    struct rusage ru {};
    wait4(pid, &st, 0, &ru);
    stat(page.c_str(), &ps);
    double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
    double mb = cs.st_size / 1e6;
    // Seconds scaled to 100 MB of 10^6 bytes: 0.9 s for a capture of 150 MB gives 0.6.
    double per100 = cpu / mb * 100;
    // Linux gives ru_maxrss in kilobytes; the file size it is compared with is in bytes.
    long rss = ru.ru_maxrss * 1024L;
    bool ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    printf("report of a day at 60 s (1,440 snapshots, 64 CPUs, 200 disks, 500 processes)\n");
    printf("  capture   %8.1f MB\n", mb);
    printf("  CPU       %8.2f s  = %.2f s per 100 MB  (goal < 1)   %s\n", cpu, per100, per100 < 1 ? "ok" : "MISSED");
    printf("  peak RSS  %8.1f MB = %.0f%% of the capture (goal < 100%%) %s\n", rss / 1e6, 100.0 * rss / cs.st_size,
           rss < cs.st_size ? "ok" : "MISSED");
    printf("  page      %8.2f MB  (goal < 5)   %s\n", ps.st_size / 1e6, ps.st_size < 5000000 ? "ok" : "MISSED");
    if (!ok) fprintf(stderr, "vrix-report failed\n");
    // The time grows with the number of split disk tags, not with its square.
    double split_cpu[2] = {0, 0};
    // Ten times the tags cost about ten times the CPU when the work is linear and about a hundred
    // times when it is quadratic; the limit of 20 lies between the two.
    int split_tags[2] = {200, 2000};
    for (int i = 0; i < 2; i++) {
        std::string c = std::string(dir) + "/splits.vrix";
        // Both rounds reuse splits.vrix and the page path. The size of the day's page is already
        // in ps, so overwriting it here does not change that figure.
        split_cpu[i] = generate_splits(c, split_tags[i]) ? report_cpu(c, page) : -1;
    }
    double ratio = split_cpu[0] > 0 ? split_cpu[1] / split_cpu[0] : -1;
    // A failed run is stored as -1, and requiring both times above 0 keeps it from passing with a
    // ratio below 20.
    bool linear = split_cpu[0] > 0 && split_cpu[1] > 0 && ratio < 20;
    printf("report of 200 and 2,000 split disk tags (DISKBUSY, DISKBUSY1, ...; 3 disks each, 20 snapshots)\n");
    printf("  CPU       %8.3f s and %.3f s = %.1f times for 10 times the tags (goal < 20)   %s\n",
           split_cpu[0], split_cpu[1], ratio, linear ? "ok" : "MISSED");
    ok = ok && linear;
    std::string rm = std::string("rm -rf ") + dir;
    if (argc < 2 && system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir);
    return ok && per100 < 1 && rss < cs.st_size && ps.st_size < 5000000 ? 0 : 1;
}
