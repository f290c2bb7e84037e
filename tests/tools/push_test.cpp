// vrix-export --push --follow against a real VictoriaMetrics on loopback: a
// growing capture, the server away for a while, the exporter killed and
// started again, and a stand-in server that refuses a snapshot.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_test.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "tools/export/push.h"

using namespace vrix::exporter;

using namespace tool_test;

namespace {

const std::string full = std::string(VRIX_CAPTURES) + "/full.vrix";

void append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

// The capture's lines before its first snapshot, then each snapshot's.
struct pieces {
    std::string head;
    std::vector<std::string> snapshots;
};
pieces split(const std::string& text) {
    pieces p;
    size_t at = text.find("ZZZZ,");
    p.head = text.substr(0, at);
    while (at != std::string::npos) {
        size_t next = text.find("\nZZZZ,", at);
        size_t end = next == std::string::npos ? text.size() : next + 1;
        p.snapshots.push_back(text.substr(at, end - at));
        at = next == std::string::npos ? next : next + 1;
    }
    return p;
}

// Polls `ready` ten times a second for up to `seconds`.
template <class F>
bool wait_for(F ready, int seconds = 60) {
    for (int i = 0; i < seconds * 10; i++) {
        if (ready()) return true;
        usleep(100000);
    }
    return ready();
}

pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Exit status of `pid`, -1 when it did not end within a minute or was killed.
int reap(pid_t pid) {
    int st = 0;
    bool ended = wait_for([&] { return waitpid(pid, &st, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A VictoriaMetrics of the test's own, stopped and started on the same port
// and data directory.
struct victoria {
    std::string dir;
    int port = free_port();
    pid_t pid = -1;
    explicit victoria(const std::string& d) : dir(d) {}
    ~victoria() { stop(); }
    bool start() {
        pid = spawn({"victoria-metrics", "-httpListenAddr", "127.0.0.1:" + std::to_string(port),
                     "-storageDataPath", dir + "/vm", "-retentionPeriod", "100y"},
                    dir + "/vm.log");
        return wait_for([&] { return http(port, "GET", "/health").find("200 OK") != std::string::npos; });
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/write"; }
    // The whole-CPU user figure as VictoriaMetrics holds it: values and times.
    std::string cpu_all() {
        http(port, "GET", "/internal/force_flush");
        std::string r = http(port, "GET",
                             "/api/v1/export?start=0&match[]=%7B__name__%3D%22vrix_cpu_user_percent%22"
                             "%2Ccpu%3D%22all%22%7D");
        size_t body = r.find("\r\n\r\n");
        return body == std::string::npos ? "" : r.substr(body + 4);
    }
};

// What VictoriaMetrics holds when each of full.vrix's snapshots is there
// once: CPU_ALL User% of 10:00 to 10:03 on 21 December 2026, UTC.
std::string all_four() {
    struct tm t {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 21;
    t.tm_hour = 10;
    long long first = static_cast<long long>(timegm(&t)) * 1000;
    std::string times;
    for (int i = 0; i < 4; i++) times += (i ? "," : "") + std::to_string(first + i * 60000);
    return "\"values\":[20,60,20,5],\"timestamps\":[" + times + "]}";
}

std::vector<std::string> push_args(const std::string& url, const std::string& file) {
    return {VRIX_EXPORT_BINARY, "--push", url, "--tz", "UTC", "--follow", file};
}

bool sent_is(const std::string& file, int snapshot) {
    sent_state s;
    return read_sent(file + ".sent", s) && s.snapshot >= snapshot;
}

}  // namespace

TEST(Push, GrowingCaptureReachesVictoriaMetricsThroughAnOutage) {
    ASSERT_EQ(system("command -v victoria-metrics >/dev/null 2>&1"), 0)
        << "victoria-metrics is missing: tools/deps.sh test installs it";
    temp_dir d;
    victoria vm(d.path);
    ASSERT_TRUE(vm.start()) << slurp(d.path + "/vm.log");
    const std::string file = d.path + "/live.vrix";
    pieces p = split(slurp(full));
    ASSERT_EQ(p.snapshots.size(), 4u);
    append(file, p.head + p.snapshots[0]);
    const std::string log = d.path + "/export.log";
    pid_t ex = spawn(push_args(vm.url(), file), log);

    append(file, p.snapshots[1]);  // T0001 is complete
    ASSERT_TRUE(wait_for([&] { return sent_is(file, 1); })) << slurp(log);
    EXPECT_NE(vm.cpu_all().find("\"values\":[20]"), std::string::npos) << vm.cpu_all();

    // The server goes away; T0002 completes meanwhile and waits in the file.
    vm.stop();
    append(file, p.snapshots[2]);
    ASSERT_TRUE(wait_for([&] { return slurp(log).find("retrying") != std::string::npos; }))
        << slurp(log);
    EXPECT_FALSE(sent_is(file, 2));
    ASSERT_TRUE(vm.start()) << slurp(d.path + "/vm.log");
    ASSERT_TRUE(wait_for([&] { return sent_is(file, 2); })) << slurp(log);

    append(file, p.snapshots[3]);  // the run's last: the exporter ends after it
    EXPECT_EQ(reap(ex), 0) << slurp(log);
    std::string got;
    wait_for([&] { return (got = vm.cpu_all()).find(all_four()) != std::string::npos; }, 10);
    EXPECT_NE(got.find(all_four()), std::string::npos) << got;
    EXPECT_NE(slurp(log).find("takes snapshots again"), std::string::npos) << slurp(log);
}

TEST(Push, KilledExporterResumesFromItsStateFile) {
    ASSERT_EQ(system("command -v victoria-metrics >/dev/null 2>&1"), 0)
        << "victoria-metrics is missing: tools/deps.sh test installs it";
    temp_dir d;
    victoria vm(d.path);
    ASSERT_TRUE(vm.start()) << slurp(d.path + "/vm.log");
    const std::string file = d.path + "/live.vrix";
    pieces p = split(slurp(full));
    ASSERT_EQ(p.snapshots.size(), 4u);
    append(file, p.head + p.snapshots[0] + p.snapshots[1]);
    const std::string log = d.path + "/export.log";
    pid_t ex = spawn(push_args(vm.url(), file), log);
    ASSERT_TRUE(wait_for([&] { return sent_is(file, 2); })) << slurp(log);
    kill(ex, SIGKILL);
    waitpid(ex, nullptr, 0);
    sent_state s;
    ASSERT_TRUE(read_sent(file + ".sent", s));
    EXPECT_EQ(s.snapshot, 2);
    EXPECT_FALSE(s.skipped);
    EXPECT_EQ(s.offset, static_cast<long long>(slurp(file).size()));

    append(file, p.snapshots[2] + p.snapshots[3]);
    ex = spawn(push_args(vm.url(), file), log);
    EXPECT_EQ(reap(ex), 0) << slurp(log);
    // Each time once: T0001 and T0002 were not sent again.
    std::string got;
    wait_for([&] { return (got = vm.cpu_all()).find(all_four()) != std::string::npos; }, 10);
    EXPECT_NE(got.find(all_four()), std::string::npos) << got;
    ASSERT_TRUE(read_sent(file + ".sent", s));
    EXPECT_EQ(s.snapshot, 4);
    EXPECT_EQ(s.offset, static_cast<long long>(slurp(file).size()));
}

// A server that refuses the first request (400 with a reason) and takes the
// rest; it keeps what it was sent.
struct stand_in {
    int fd = -1;
    int port = -1;
    std::thread th;
    std::mutex m;
    std::vector<std::string> requests;
    std::atomic<bool> done{false};
    stand_in() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 8) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        th = std::thread([this] { serve(); });
    }
    ~stand_in() {
        done = true;
        shutdown(fd, SHUT_RDWR);
        th.join();
        close(fd);
    }
    void serve() {
        while (!done) {
            int c = accept(fd, nullptr, nullptr);
            if (c < 0) return;
            std::string r;
            char buf[4096];
            size_t want = std::string::npos;
            for (;;) {
                size_t head = r.find("\r\n\r\n");
                if (head != std::string::npos && want == std::string::npos) {
                    size_t cl = r.find("Content-Length: ");
                    want = head + 4 + (cl < head ? std::stoul(r.substr(cl + 16)) : 0);
                }
                if (want != std::string::npos && r.size() >= want) break;
                ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                r.append(buf, static_cast<size_t>(n));
            }
            bool first;
            {
                std::lock_guard<std::mutex> l(m);
                first = requests.empty();
                requests.push_back(r);
            }
            std::string answer =
                first ? "HTTP/1.1 400 Bad Request\r\nContent-Length: 22\r\nConnection: close\r\n\r\n"
                        "cannot parse the field"
                      : "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
            (void)!write(c, answer.data(), answer.size());
            close(c);
        }
    }
};

TEST(Push, RefusedSnapshotIsSaidOnceAndLaterOnesStillGo) {
    stand_in server;
    ASSERT_GT(server.port, 0);
    temp_dir d;
    const std::string file = d.path + "/done.vrix";
    append(file, slurp(full));
    std::ofstream(d.path + "/auth") << "Authorization: Bearer s3cret\n";
    const std::string log = d.path + "/export.log";
    std::vector<std::string> args =
        push_args("http://127.0.0.1:" + std::to_string(server.port) + "/write?db=vrix", file);
    for (const char* a : {"--header", "X-Scope: lab", "--auth-file"}) args.push_back(a);
    args.push_back(d.path + "/auth");
    EXPECT_EQ(reap(spawn(args, log)), 0) << slurp(log);

    std::string err = slurp(log);
    EXPECT_NE(err.find("refused snapshot T0001 (HTTP 400: cannot parse the field); skipped"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("refused"), err.rfind("refused")) << err;
    std::lock_guard<std::mutex> l(server.m);
    ASSERT_EQ(server.requests.size(), 4u);
    const std::vector<std::string> user = {"user_percent=20", "user_percent=60",
                                           "user_percent=20", "user_percent=5"};
    for (size_t i = 0; i < 4; i++) {
        const std::string& r = server.requests[i];
        EXPECT_EQ(r.rfind("POST /write?db=vrix&precision=s HTTP/1.1\r\n", 0), 0u) << r;
        EXPECT_NE(r.find("\r\nX-Scope: lab\r\n"), std::string::npos) << r;
        EXPECT_NE(r.find("\r\nAuthorization: Bearer s3cret\r\n"), std::string::npos) << r;
        EXPECT_NE(r.find("vrix_cpu,cpu=all,host=blue " + user[i]), std::string::npos) << r;
    }
    sent_state s;
    ASSERT_TRUE(read_sent(file + ".sent", s));
    EXPECT_EQ(s.snapshot, 4);
    EXPECT_FALSE(s.skipped);
}
