// The exporter's peak memory on a generated capture of 300 MB (64 CPUs, 200
// disks, 500 processes, a minute apart), in both formats, the output thrown
// away. Goal: below 64 MB whatever the file's size.
// Usage: vrix_export_bench [EXPORTER [DIR]]; with DIR the capture is left there.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "generate.h"

namespace {

struct result {
    bool ok = false;
    double wall = 0;
    long rss_kb = 0;
};

double now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return tv.tv_sec + tv.tv_usec * 1e-6;
}

result run(const char* exporter, const char* format, const std::string& capture) {
    result r;
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1), dup2(null, 2);
        execl(exporter, exporter, "--format", format, "--tz", "UTC", capture.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    struct rusage ru {};
    wait4(pid, &st, 0, &ru);
    r.wall = now() - t0;
    r.rss_kb = ru.ru_maxrss;
    r.ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const char* exporter = argc > 1 ? argv[1] : VRIX_EXPORT_BINARY;
    char tmp[] = "/tmp/vrix-export-bench-XXXXXX";
    const char* dir = argc > 2 ? argv[2] : mkdtemp(tmp);
    if (!dir) return 1;
    const std::string capture = std::string(dir) + "/week.vrix";
    struct stat cs {};
    // About 45 KB a snapshot: 6,700 snapshots are a little over 300 MB.
    if (stat(capture.c_str(), &cs) != 0 && !bench::generate(capture, 6700, 64, 200, 500)) {
        fprintf(stderr, "could not write %s\n", capture.c_str());
        return 1;
    }
    stat(capture.c_str(), &cs);
    printf("exporter on a generated capture of %.1f MB (6,700 snapshots, 64 CPUs, 200 disks, 500 processes)\n",
           cs.st_size / 1e6);
    bool all = true;
    for (const char* f : {"openmetrics", "influx"}) {
        result r = run(exporter, f, capture);
        bool good = r.ok && r.rss_kb < 64 * 1024;
        all = all && good;
        printf("  %-12s peak RSS %8.1f MB  (goal < 64)  %6.1f s  %s\n", f, r.rss_kb / 1024.0, r.wall,
               !r.ok ? "FAILED" : good ? "ok" : "MISSED");
    }
    std::string rm = std::string("rm -rf ") + dir;
    if (argc < 3 && system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir);
    return all ? 0 : 1;
}
