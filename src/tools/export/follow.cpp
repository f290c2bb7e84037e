#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tools/export/export.h"
#include "tools/export/push.h"

namespace vrix::exporter {

namespace {

volatile sig_atomic_t stop_asked = 0;
void on_stop(int) { stop_asked = 1; }

struct tail {
    capture_file cf;
    sample_sort samples;  // OpenMetrics: written once, at the end
    std::string partial;  // a line not yet ended
    snapshot_clock clock;
    int highest = 0;   // highest snapshot written
    bool pending = false;  // rows read and not yet written
};

// Writes every row read so far and drops them; headers and times stay.
// `at` is the file offset up to which rows were read.
bool flush_rows(tail& t, const options& o, bool (*emit)(const std::string&), std::string& why,
                long long at) {
    t.pending = false;
    std::string host = host_of(t.cf, o);
    if (host.empty()) {
        why = "no AAA,host row; name the host with --host";
        return false;
    }
    std::vector<timed_points> snaps = snapshot_points(t.cf, host, t.clock);
    for (auto& [tag, ct] : t.cf.tags) ct.rows.clear();
    for (const auto& [n, s] : t.cf.snapshots) t.highest = std::max(t.highest, n);
    if (snaps.empty()) return true;
    if (o.fmt == format::openmetrics) {
        for (const timed_points& tp : snaps)
            if (!add_samples(t.samples, tp.points, tp.time)) {
                why = t.samples.why;
                return false;
            }
        return true;
    }
    if (o.push) {
        for (const timed_points& tp : snaps) {
            if (tp.snapshot <= o.push->done()) continue;  // sent before a restart
            if (!o.push->send_points(tp.points, tp.time, tp.snapshot, at, why)) return false;
        }
        return true;
    }
    std::string out;
    for (const timed_points& tp : snaps) write_influx(tp.points, tp.time, out);
    if (!emit(out)) {
        why = std::string("cannot write the output: ") + strerror(errno);
        return false;
    }
    return true;
}

int run_length(const capture_file& cf) {
    auto it = cf.aaa.find("snapshots");
    if (it == cf.aaa.end() || it->second.empty()) return -1;
    return atoi(it->second[0].c_str());
}

// The end of the run or a stop: what is pending, then the exposition, and
// once what was left out.
int finish(tail& t, const options& o, bool (*emit)(const std::string&), std::string& why,
           long long at) {
    if (t.pending && !flush_rows(t, o, emit, why, at)) return -1;
    std::string notes = t.clock.notes("");
    if (!notes.empty()) fprintf(stderr, "vrix-export: %s", notes.c_str());
    if (o.fmt != format::openmetrics) return 0;
    std::string out;
    if (!write_openmetrics(t.samples, out, why, emit)) return -1;
    if (!emit(out)) {
        why = std::string("cannot write the output: ") + strerror(errno);
        return -1;
    }
    return 0;
}

}  // namespace

bool stop_requested() { return stop_asked != 0; }

int follow(const std::string& path, const options& o, int settle,
           bool (*emit)(const std::string&), std::string& why) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + path + ": " + strerror(errno);
        return -1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    tail t;
    off_t offset = 0;
    int quiet = 0;
    char buf[65536];
    for (;;) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size < offset) {
            // Replaced in place (the same name a day later): start again.
            fprintf(stderr, "vrix-export: %s was truncated; reading it from the start\n",
                    path.c_str());
            t.cf = capture_file{};
            t.partial.clear();
            t.clock = snapshot_clock{};
            t.highest = 0;
            t.pending = false;
            offset = 0;
            if (o.push) o.push->restart();
        }
        ssize_t n = pread(fd, buf, sizeof buf, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = "cannot read " + path + ": " + strerror(errno);
            close(fd);
            return -1;
        }
        if (n > 0) {
            offset += n;
            quiet = 0;
            t.partial.append(buf, static_cast<size_t>(n));
            const long long base = static_cast<long long>(offset) - static_cast<long long>(t.partial.size());
            size_t start = 0, nl;
            while ((nl = t.partial.find('\n', start)) != std::string::npos) {
                std::string_view line(t.partial.data() + start, nl - start);
                const long long line_at = base + static_cast<long long>(start);
                start = nl + 1;
                // A new snapshot: the ones before it are complete.
                if (line.compare(0, 5, "ZZZZ,") == 0 && t.pending &&
                    !flush_rows(t, o, emit, why, line_at)) {
                    close(fd);
                    return -1;
                }
                read_capture_line(line, t.cf);
                if (line.compare(0, 5, "ZZZZ,") != 0 && line.compare(0, 4, "AAA,") != 0)
                    t.pending = true;
            }
            t.partial.erase(0, start);
            if (n == static_cast<ssize_t>(sizeof buf)) continue;
        } else {
            quiet++;
            const long long whole = static_cast<long long>(offset) - static_cast<long long>(t.partial.size());
            if (quiet >= settle && t.pending && !flush_rows(t, o, emit, why, whole)) {
                close(fd);
                return -1;
            }
            int last = run_length(t.cf);
            if (quiet >= settle && !t.pending && last > 0 && t.highest >= last) {
                close(fd);
                return finish(t, o, emit, why, whole);
            }
        }
        // A stop takes what the file holds by now, then ends.
        if (stop_asked && n == 0) {
            close(fd);
            return finish(t, o, emit, why,
                          static_cast<long long>(offset) - static_cast<long long>(t.partial.size()));
        }
        if (n == 0) {
            struct timespec one = {1, 0};
            nanosleep(&one, nullptr);
        }
    }
}

}  // namespace vrix::exporter
