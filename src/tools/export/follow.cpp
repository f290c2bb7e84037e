#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tuple>

#include "tools/export/export.h"
#include "tools/export/listen.h"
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
    int published = 0; // newest snapshot served by --listen
    bool pending = false;  // rows read and not yet written
};

// The newest snapshot becomes the page --listen serves; rows that come after
// their snapshot went out do not take a newer one's place.
bool publish(tail& t, const options& o, const std::vector<timed_points>& snaps, std::string& why) {
    const timed_points& newest = snaps.back();
    if (newest.snapshot <= t.published) return true;
    sample_sort one;
    std::string page;
    if (!add_samples(one, newest.points, newest.time)) {
        why = one.why;
        return false;
    }
    if (!write_openmetrics(one, page, why)) return false;
    o.listen->publish(std::move(page));
    t.published = newest.snapshot;
    return true;
}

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
    if (o.listen && !publish(t, o, snaps, why)) return false;
    if (o.listen && !o.push) return true;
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

namespace {

struct capture_entry {
    long long mtime_ns;
    std::string name;
    long long size;
};

// The dir's capture files, oldest first (by time of the last write, then name).
std::vector<capture_entry> captures_in(const std::string& dir) {
    std::vector<capture_entry> r;
    DIR* d = opendir(dir.c_str());
    if (!d) return r;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".vrix") != 0) continue;
        struct stat st;
        if (stat((dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        r.push_back({static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
                     dir + "/" + name, static_cast<long long>(st.st_size)});
    }
    closedir(d);
    std::sort(r.begin(), r.end(), [](const capture_entry& a, const capture_entry& b) {
        return std::tie(a.mtime_ns, a.name) < std::tie(b.mtime_ns, b.name);
    });
    return r;
}

// Where to begin in `dir`: an older file that was being sent when the export
// stopped (its FILE.sent short of its end), else the newest; "" when none.
std::string first_capture(const std::string& dir, const options& o) {
    std::vector<capture_entry> all = captures_in(dir);
    if (all.empty()) return "";
    for (size_t i = 0; i + 1 < all.size(); i++) {
        sent_state s;
        if (read_sent(o.push ? o.push->state_of(all[i].name) : all[i].name + ".sent", s) && s.offset < all[i].size) return all[i].name;
    }
    return all.back().name;
}

int aaa_number(const capture_file& cf, const char* key) {
    auto it = cf.aaa.find(key);
    if (it == cf.aaa.end() || it->second.empty()) return -1;
    return atoi(it->second[0].c_str());
}

void pause_one_second() {
    struct timespec one = {1, 0};
    nanosleep(&one, nullptr);
}

// One loop for both: `file` names the followed file, or `dir` the directory.
int follow_any(const std::string& file, const std::string& dir, const options& o, int settle,
               bool (*emit)(const std::string&), std::string& why) {
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::string path = file;
    if (!dir.empty()) {
        bool said = false;
        while ((path = first_capture(dir, o)).empty()) {
            if (!said) fprintf(stderr, "vrix-export: no *.vrix file in %s yet; waiting\n", dir.c_str());
            said = true;
            if (stop_asked) return 0;
            pause_one_second();
        }
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "cannot open " + path + ": " + strerror(errno);
        return -1;
    }
    if (o.push && !o.push->use(path, fd, false, why)) {
        close(fd);
        return -1;
    }
    // A single file without a server to feed ends with its run.
    const bool ends = dir.empty() && !o.listen;
    tail t;
    off_t offset = 0;
    int quiet = 0;
    bool gone_said = false;
    char buf[65536];
    auto failed = [&] {
        close(fd);
        return -1;
    };
    // Forgets the file's rows and times; OpenMetrics samples stay for the end.
    auto begin_again = [&] {
        t.cf = capture_file{};
        t.partial.clear();
        t.clock = snapshot_clock{};
        t.highest = 0;
        t.published = 0;
        t.pending = false;
        offset = 0;
        quiet = 0;
    };
    for (;;) {
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size < offset) {
            // Replaced in place (the same name a day later): start again.
            fprintf(stderr, "vrix-export: %s was truncated; reading it from the start\n",
                    path.c_str());
            begin_again();
            if (o.push && !o.push->use(path, fd, true, why)) return failed();
        }
        ssize_t n = pread(fd, buf, sizeof buf, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = "cannot read " + path + ": " + strerror(errno);
            return failed();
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
                    !flush_rows(t, o, emit, why, line_at))
                    return failed();
                read_capture_line(line, t.cf);
                if (line.compare(0, 5, "ZZZZ,") != 0 && line.compare(0, 4, "AAA,") != 0)
                    t.pending = true;
            }
            t.partial.erase(0, start);
            if (n == static_cast<ssize_t>(sizeof buf)) continue;
        } else {
            quiet++;
            const long long at = static_cast<long long>(offset) - static_cast<long long>(t.partial.size());
            if (quiet >= settle && t.pending && !flush_rows(t, o, emit, why, at)) return failed();
            const int last = aaa_number(t.cf, "snapshots");
            const bool complete = !t.pending && last > 0 && t.highest >= last;
            if (ends && quiet >= settle && complete) {
                close(fd);
                return finish(t, o, emit, why, at);
            }
            // Has the name moved on to another file? The old one is read to
            // its end by now (this read found nothing more).
            std::string next;
            if (dir.empty()) {
                struct stat now;
                if (stat(path.c_str(), &now) != 0) {
                    if (!gone_said)
                        fprintf(stderr, "vrix-export: %s has gone; waiting for a new one\n",
                                path.c_str());
                    gone_said = true;
                } else if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
                    next = path;
                }
            } else {
                std::vector<capture_entry> all = captures_in(dir);
                const int interval = std::max(aaa_number(t.cf, "interval"), 0);
                if (!all.empty() && all.back().name != path && !t.pending &&
                    (complete || quiet >= settle + interval))
                    next = all.back().name;
            }
            if (!next.empty()) {
                const int nfd = open(next.c_str(), O_RDONLY | O_CLOEXEC);
                if (nfd >= 0) {
                    if (t.pending && !flush_rows(t, o, emit, why, at)) {
                        close(nfd);
                        return failed();
                    }
                    std::string notes = t.clock.notes(path);
                    if (!notes.empty()) fprintf(stderr, "vrix-export: %s", notes.c_str());
                    fprintf(stderr, "vrix-export: %s is %s; following %s from its start\n",
                            path.c_str(), dir.empty() ? "a new file" : "done", next.c_str());
                    close(fd);
                    fd = nfd;
                    begin_again();
                    // The same name's FILE.sent was the old file's.
                    if (o.push && !o.push->use(next, fd, dir.empty(), why)) return failed();
                    path = next;
                    gone_said = false;
                    continue;
                }
            }
        }
        // A stop takes what the file holds by now, then ends.
        if (stop_asked && n == 0) {
            close(fd);
            return finish(t, o, emit, why,
                          static_cast<long long>(offset) - static_cast<long long>(t.partial.size()));
        }
        if (n == 0) pause_one_second();
    }
}

}  // namespace

int follow(const std::string& path, const options& o, int settle,
           bool (*emit)(const std::string&), std::string& why) {
    return follow_any(path, "", o, settle, emit, why);
}

int follow_dir(const std::string& dir, const options& o, int settle,
               bool (*emit)(const std::string&), std::string& why) {
    return follow_any("", dir, o, settle, emit, why);
}

}  // namespace vrix::exporter
