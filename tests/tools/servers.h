// The real servers the exporter feeds, each started by a test on a free
// loopback port with a directory of its own and stopped at its end, and the
// programs of a test run: a live capture of a fixture tree, the exporter.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tool_test.h"
#include "tools/export/push.h"

namespace servers {

using tool_test::free_port;
using tool_test::http;

// A loopback socket that takes connections (none answered unless the test
// does); `port` is -1 when it could not be set up.
inline int listening(int& port, int backlog = 16) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    port = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                   listen(fd, backlog) == 0 &&
                   getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0
               ? ntohs(a.sin_port)
               : -1;
    return fd;
}

// Polls `ready` ten times a second for up to `seconds`.
template <class F>
bool poll(F ready, int seconds = 60) {
    for (int i = 0; i < seconds * 10; i++) {
        if (ready()) return true;
        usleep(100000);
    }
    return ready();
}

// Starts `args` with standard output and error appended to `log`, in `cwd`
// when given, with NAME=VALUE pairs added to the environment.
inline pid_t start(const std::vector<std::string>& args, const std::string& log,
                   const std::vector<std::string>& env = {}, const std::string& cwd = "") {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Exit status of `pid` within `seconds`; -1 when it did not end (then it is
// killed) or was killed.
inline int reap(pid_t pid, int seconds = 90) {
    int st = 0;
    if (!poll([&] { return waitpid(pid, &st, WNOHANG) == pid; }, seconds)) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline int stop(pid_t pid, int sig = SIGTERM) {
    if (pid <= 0) return -1;
    kill(pid, sig);
    return reap(pid);
}

inline bool have(const char* program) {
    return system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// The body of an HTTP response, "" without one.
inline std::string body(const std::string& response) {
    size_t at = response.find("\r\n\r\n");
    return at == std::string::npos ? "" : response.substr(at + 4);
}

inline std::string url_encode(const std::string& s) {
    std::string r;
    const char* hex = "0123456789ABCDEF";
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

// A server stopped and started again on the same port and directory.
struct server {
    std::string dir;
    int port = free_port();
    pid_t pid = -1;
    explicit server(const std::string& d) : dir(d) {}
    virtual ~server() { halt(); }
    virtual std::vector<std::string> command() const = 0;
    virtual std::string health() const = 0;  // a GET that answers 2xx once it is up
    bool launch() {
        pid = start(command(), dir + "/server.log");
        return poll([&] {
            std::string r = http(port, "GET", health());
            return r.size() > 9 && r.rfind("HTTP/1.", 0) == 0 && r[9] == '2';
        });
    }
    void halt() {
        if (pid > 0) stop(pid);
        pid = -1;
    }
    std::string get(const std::string& target) const { return body(http(port, "GET", target)); }
    std::string log() const { return tool_test::slurp(dir + "/server.log"); }
};

struct victoria : server {
    using server::server;
    std::vector<std::string> command() const override {
        return {"victoria-metrics", "-httpListenAddr", "127.0.0.1:" + std::to_string(port),
                "-storageDataPath", dir + "/vm", "-retentionPeriod", "100y"};
    }
    std::string health() const override { return "/health"; }
    std::string url(const std::string& path = "/write") const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Every raw sample of the series a selector names, as /api/v1/export gives them.
    std::string series(const std::string& selector) {
        http(port, "GET", "/internal/force_flush");
        return get("/api/v1/export?start=0&match[]=" + url_encode(selector));
    }
    // The whole-CPU user figure: its values and times.
    std::string cpu_all() { return series("{__name__=\"vrix_cpu_user_percent\",cpu=\"all\"}"); }
    // Every series of `host`, one JSON line each, sorted, the host's name blanked.
    std::vector<std::string> series_of(const std::string& host) {
        std::vector<std::string> lines;
        std::istringstream in(series("{host=\"" + host + "\"}"));
        const std::string mark = "\"host\":\"" + host + "\"";
        for (std::string l; std::getline(in, l);) {
            size_t at = l.find(mark);
            if (at != std::string::npos) l.replace(at, mark.size(), "\"host\":\"\"");
            lines.push_back(l);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

// A Prometheus with the test's configuration (none: only the remote-write
// receiver, which is always on).
struct prometheus : server {
    std::string config;
    explicit prometheus(const std::string& d, std::string yml = "") : server(d), config(std::move(yml)) {}
    std::vector<std::string> command() const override {
        std::ofstream(dir + "/prometheus.yml") << config;
        return {"prometheus", "--config.file=" + dir + "/prometheus.yml",
                "--storage.tsdb.path=" + dir + "/tsdb",
                "--web.listen-address=127.0.0.1:" + std::to_string(port),
                "--web.enable-remote-write-receiver"};
    }
    std::string health() const override { return "/-/ready"; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/api/v1/write"; }
    // The answer to an instant query.
    std::string query(const std::string& q) const { return get("/api/v1/query?query=" + url_encode(q)); }
    // (time in seconds, value) of each step of a query over [from, to].
    std::vector<std::pair<long long, double>> range(const std::string& q, long long from,
                                                    long long to) const {
        std::string r = get("/api/v1/query_range?query=" + url_encode(q) + "&start=" +
                            std::to_string(from) + "&end=" + std::to_string(to) + "&step=1");
        std::vector<std::pair<long long, double>> got;
        size_t at = r.find("\"values\":[");
        if (at == std::string::npos || r.find("\"values\":[", at + 1) != std::string::npos) return got;
        const char* s = r.c_str() + at + 10;
        long long t;
        double v;
        int used = 0;
        while (sscanf(s, "[%lld,\"%lf\"]%n", &t, &v, &used) == 2) {
            got.emplace_back(t, v);
            s += used;
            if (*s == ',') s++;
        }
        return got;
    }
};

// The live capture of a fixture tree: `vrix -F FILE -s 1 -c N` in the foreground.
inline pid_t live_capture(const std::string& fixture, const std::string& file, int snapshots,
                          const std::string& log) {
    return start({VRIX_BINARY, "-F", file, "-s", "1", "-c", std::to_string(snapshots)}, log,
                 {"VRIX_ROOT=" + std::string(VRIX_FIXTURES) + "/" + fixture, "VRIXDEBUG=1",
                  "TZ=UTC"});
}

// The times (seconds) of a capture's snapshots, from its ZZZZ rows, taken as UTC.
inline std::vector<long long> snapshot_times(const std::string& text) {
    std::vector<long long> r;
    static const char* month[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (size_t at = text.find("ZZZZ,"); at != std::string::npos; at = text.find("\nZZZZ,", at + 1)) {
        if (text[at] == '\n') at++;
        struct tm t {};
        char mon[4] = {0};
        int tag = 0;
        if (sscanf(text.c_str() + at, "ZZZZ,T%d,%d:%d:%d,%d-%3s-%d", &tag, &t.tm_hour, &t.tm_min,
                   &t.tm_sec, &t.tm_mday, mon, &t.tm_year) != 7)
            continue;
        for (int m = 0; m < 12; m++)
            if (std::string(mon) == month[m]) t.tm_mon = m;
        t.tm_year -= 1900;
        r.push_back(static_cast<long long>(timegm(&t)));
    }
    return r;
}

inline bool sent_reaches(const std::string& file, int snapshot) {
    vrix::exporter::sent_state s;
    return vrix::exporter::read_sent(file + ".sent", s) && s.snapshot >= snapshot;
}

inline void append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

// full.vrix (four snapshots a minute apart from 10:00 on 21 December 2026)
// split before each snapshot: its head, then each snapshot; `day` moves it to
// another day.
inline std::vector<std::string> pieces(int day = 21) {
    std::string text = tool_test::slurp(std::string(VRIX_CAPTURES) + "/full.vrix");
    for (size_t at = text.find("21-DEC-2026"); at != std::string::npos;
         at = text.find("21-DEC-2026", at + 1))
        text.replace(at, 2, std::to_string(day));
    std::vector<std::string> r;
    size_t at = text.find("ZZZZ,");
    r.push_back(text.substr(0, at));
    while (at != std::string::npos) {
        size_t next = text.find("\nZZZZ,", at);
        size_t end = next == std::string::npos ? text.size() : next + 1;
        r.push_back(text.substr(at, end - at));
        at = next == std::string::npos ? next : next + 1;
    }
    return r;
}

// What VictoriaMetrics holds of CPU_ALL User% when each snapshot is there
// once: `values` of the first `n[i]` snapshots of day 21 + i, from 10:00 UTC.
inline std::string held_once(const std::vector<int>& values, const std::vector<int>& n) {
    std::string v, t;
    size_t k = 0;
    for (size_t day = 0; day < n.size(); day++)
        for (int i = 0; i < n[day]; i++, k++) {
            v += (k ? "," : "") + std::to_string(values[k]);
            t += (k ? "," : "") +
                 std::to_string((1797847200LL + static_cast<long long>(day) * 86400 + i * 60) * 1000);
        }
    return "\"values\":[" + v + "],\"timestamps\":[" + t + "]}";
}

}  // namespace servers
