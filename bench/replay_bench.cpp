// Replay of a generated capture of 100,000 snapshots (4 CPUs, 8 disks, 10
// processes, a minute apart): the time until the first snapshot is read back
// as the replay indexes it (a slice at a time), the time to index it whole,
// and what the index holds against the file's size.
// Goal: the first snapshot at once (well under a second), the index well
// below the file's size. Usage: vrix_replay_bench [DIR]; with DIR the capture
// is left there.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "capture/replay_index.h"
#include "generate.h"

namespace {

double now() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
    char tmp[] = "/tmp/vrix-replay-bench-XXXXXX";
    const char* dir = argc > 1 ? argv[1] : mkdtemp(tmp);
    if (!dir) return 1;
    const std::string capture = std::string(dir) + "/long.vrix";
    const int snaps = 100000;
    struct stat st {};
    if (stat(capture.c_str(), &st) != 0 && !bench::generate(capture, snaps, 4, 8, 10)) {
        fprintf(stderr, "cannot write %s\n", capture.c_str());
        return 1;
    }
    stat(capture.c_str(), &st);
    const uint64_t slice = 4 << 20;  // as the replay takes it

    double t0 = now();
    vrix::replay_index idx;
    std::string why;
    if (idx.open(capture, why, slice) < 0) {
        fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    while (idx.ready() == 0 && !idx.complete()) idx.index_more(slice);
    vrix::capture_file first;
    int rc = idx.load(0, first);
    double t_first = now() - t0;
    size_t rows = 0;
    for (const auto& [tag, t] : first.tags) rows += t.rows.size();
    while (!idx.complete()) idx.index_more(slice);
    double t_all = now() - t0;
    vrix::capture_file last;
    double t1 = now();
    int rc2 = idx.load(idx.ready() - 1, last);
    double t_last = now() - t1;

    bool ok = rc == 0 && rc2 == 0 && rows > 0 && idx.count() == static_cast<size_t>(snaps);
    printf("replay of %d snapshots, %.1f MB: first snapshot (%zu rows) after %.1f ms, "
           "indexed whole after %.2f s, last snapshot read in %.1f ms; index %.2f MB "
           "(%.2f%% of the file) %s\n",
           snaps, static_cast<double>(st.st_size) / 1e6, rows, t_first * 1e3, t_all, t_last * 1e3,
           static_cast<double>(idx.footprint()) / 1e6,
           100.0 * static_cast<double>(idx.footprint()) / static_cast<double>(st.st_size),
           ok ? "ok" : "FAILED");
    if (argc <= 1) {
        unlink(capture.c_str());
        rmdir(dir);
    }
    return ok ? 0 : 1;
}
