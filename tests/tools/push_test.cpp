// vrix-export --push --follow against a real VictoriaMetrics on loopback: a
// growing capture, the server away for a while, the exporter killed and
// started again, and a stand-in server that refuses a snapshot.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "servers.h"
#include "tools/export/push.h"

using namespace servers;
using tool_test::slurp;
using tool_test::temp_dir;
using vrix::exporter::read_sent;
using vrix::exporter::sent_state;

namespace {

// Runs the export binary as a child process with --push and --follow, and judges it by its log, by
// the .sent state file beside the capture and by what the receiving server holds. Two tests feed a
// live capture in pieces to a real server and wait until a given snapshot is recorded as sent
// before they go on. The third hands over a whole capture at once to stand_in, an HTTP server on a
// thread of the test itself, and reads back the requests it kept under its mutex.
const std::string full = std::string(VRIX_CAPTURES) + "/full.vrix";

// What VictoriaMetrics holds when each of full.vrix's snapshots is there
// once: CPU_ALL User% of 10:00 to 10:03 on 21 December 2026, UTC.
std::string all_four() { return held_once({20, 60, 20, 5}, {4}); }

std::vector<std::string> push_args(const std::string& url, const std::string& file) {
    return {VRIX_EXPORT_BINARY, "--push", url, "--tz", "UTC", "--follow", file};
}

}  // namespace

TEST(Push, GrowingCaptureReachesVictoriaMetricsThroughAnOutage) {
    ASSERT_TRUE(have("victoria-metrics")) << "victoria-metrics is missing: tools/deps.sh test installs it";
    temp_dir d;
    victoria vm(d.path);
    ASSERT_TRUE(vm.launch()) << vm.log();
    const std::string file = d.path + "/live.vrix";
    std::vector<std::string> p = pieces();
    ASSERT_EQ(p.size(), 5u);
    append(file, p[0] + p[1]);
    const std::string log = d.path + "/export.log";
    pid_t ex = start(push_args(vm.url(), file), log);

    append(file, p[2]);  // T0001 is complete
    ASSERT_TRUE(poll([&] { return sent_reaches(file, 1); })) << slurp(log);
    // The bracket right after 20 makes this a check for a lone value: a second sample in the
    // series would follow it with a comma.
    EXPECT_NE(vm.cpu_all().find("\"values\":[20]"), std::string::npos) << vm.cpu_all();

    // The server goes away; T0002 completes meanwhile and waits in the file.
    vm.halt();
    append(file, p[3]);
    // This log line shows that a push has failed during the outage. Relaunching the server before
    // it could let T0002 go out at the first attempt and leave the recovery untested.
    ASSERT_TRUE(poll([&] { return slurp(log).find("retrying") != std::string::npos; }))
        << slurp(log);
    EXPECT_FALSE(sent_reaches(file, 2));
    // The exporter got its URL once, at its start, so the server has to come back at the same one,
    // still holding the T0001 sample that all_four() counts.
    ASSERT_TRUE(vm.launch()) << vm.log();
    ASSERT_TRUE(poll([&] { return sent_reaches(file, 2); })) << slurp(log);

    append(file, p[4]);  // the run's last: the exporter ends after it
    EXPECT_EQ(reap(ex), 0) << slurp(log);
    std::string got;
    poll([&] { return (got = vm.cpu_all()).find(all_four()) != std::string::npos; }, 10);
    EXPECT_NE(got.find(all_four()), std::string::npos) << got;
    EXPECT_NE(slurp(log).find("takes snapshots again"), std::string::npos) << slurp(log);
}

TEST(Push, KilledExporterResumesFromItsStateFile) {
    ASSERT_TRUE(have("victoria-metrics")) << "victoria-metrics is missing: tools/deps.sh test installs it";
    temp_dir d;
    victoria vm(d.path);
    ASSERT_TRUE(vm.launch()) << vm.log();
    const std::string file = d.path + "/live.vrix";
    std::vector<std::string> p = pieces();
    ASSERT_EQ(p.size(), 5u);
    append(file, p[0] + p[1] + p[2]);
    const std::string log = d.path + "/export.log";
    pid_t ex = start(push_args(vm.url(), file), log);
    ASSERT_TRUE(poll([&] { return sent_reaches(file, 2); })) << slurp(log);
    // SIGKILL cannot be caught, so nothing can be saved on the way out: the state file must
    // already be right. The wait above, with no further piece appended, pins its content to
    // snapshot 2.
    kill(ex, SIGKILL);
    waitpid(ex, nullptr, 0);
    sent_state s;
    ASSERT_TRUE(read_sent(file + ".sent", s));
    EXPECT_EQ(s.snapshot, 2);
    EXPECT_FALSE(s.skipped);
    EXPECT_EQ(s.offset, static_cast<long long>(slurp(file).size()));

    append(file, p[3] + p[4]);
    ex = start(push_args(vm.url(), file), log);
    EXPECT_EQ(reap(ex), 0) << slurp(log);
    // Each time once: T0001 and T0002 were not sent again.
    std::string got;
    poll([&] { return (got = vm.cpu_all()).find(all_four()) != std::string::npos; }, 10);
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
        fd = listening(port, 8);
        th = std::thread([this] { serve(); });
    }
    ~stand_in() {
        // The order matters: done is set first, shutdown then wakes a blocked accept, and the
        // descriptor is closed after the join. Closed earlier, its number could be reused while
        // the thread still calls accept on it.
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
                    // The body starts 4 bytes after head, and 16 is the length of the header name
                    // with its colon and space. With head at 180 and a length of 500, want is 684.
                    // A missing header gives npos, which is not below head, so the body counts as
                    // empty.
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
            // The 22 must match the length of the reason text, which the test expects to find in
            // the exporter's log. The connection is closed after the answer, so each request comes
            // on its own.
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
    // A refused snapshot does not make the run fail: the exit status is still 0.
    EXPECT_EQ(reap(start(args, log)), 0) << slurp(log);

    std::string err = slurp(log);
    EXPECT_NE(err.find("refused snapshot T0001 (HTTP 400: cannot parse the field); skipped"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("refused"), err.rfind("refused")) << err;
    std::lock_guard<std::mutex> l(server.m);
    // Four requests for four snapshots: a retry of the refused one would make five.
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
    // At the end the flag is clear although T0001 was skipped: it does not stick once later
    // snapshots are taken.
    EXPECT_FALSE(s.skipped);
}
