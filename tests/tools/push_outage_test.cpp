// A live one-second capture pushed to VictoriaMetrics through an outage of
// the server and through a SIGKILL of the exporter: afterwards each snapshot
// is in the store once, at its own time. And a server that never answers.
#include <gtest/gtest.h>

#include "servers.h"

using namespace servers;
using tool_test::slurp;
using tool_test::temp_dir;

namespace {

std::vector<std::string> exporter(const std::string& url, const std::string& file) {
    return {VRIX_EXPORT_BINARY, "--push", url, "--tz", "UTC", "--follow", file};
}

// The timestamps (ms) VictoriaMetrics holds for the whole-CPU user figure.
std::vector<long long> stored_times(victoria& vm) {
    std::string r = vm.cpu_all();
    std::vector<long long> times;
    size_t at = r.find("\"timestamps\":[");
    if (at == std::string::npos) return times;
    const char* p = r.c_str() + at + 14;
    while (*p && *p != ']') {
        char* end = nullptr;
        times.push_back(strtoll(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
    }
    return times;
}

// Each snapshot of the capture at its time, once.
void expect_each_snapshot_once(victoria& vm, const std::string& file) {
    std::vector<long long> want;
    for (long long t : snapshot_times(slurp(file))) want.push_back(t * 1000);
    ASSERT_GE(want.size(), 6u);
    std::vector<long long> got;
    poll([&] { return (got = stored_times(vm)).size() >= want.size(); }, 10);
    EXPECT_EQ(got, want);
}

struct live_run {
    temp_dir d;
    victoria vm{d.path};
    std::string file = d.path + "/live.vrix";
    std::string log = d.path + "/export.log";
    pid_t capture = -1;
    void SetUp(int snapshots) {
        ASSERT_TRUE(have("victoria-metrics")) << "victoria-metrics is missing: tools/deps.sh test installs it";
        ASSERT_TRUE(vm.launch()) << vm.log();
        capture = live_capture("basic", file, snapshots, d.path + "/capture.log");
        ASSERT_TRUE(poll([&] { return slurp(file).find("ZZZZ,") != std::string::npos; }))
            << slurp(d.path + "/capture.log");
    }
    ~live_run() {
        if (capture > 0) stop(capture);
    }
};

}  // namespace

TEST(PushOutage, ServerAwayForSeveralSnapshotsLosesNoneAndDoublesNone) {
    live_run run;
    run.SetUp(14);
    pid_t ex = start(exporter(run.vm.url(), run.file), run.log);
    ASSERT_TRUE(poll([&] { return sent_reaches(run.file, 2); })) << slurp(run.log);
    run.vm.halt();
    // Several snapshots complete while the server is away.
    const size_t before = tool_test::count_of(slurp(run.file), "ZZZZ,");
    ASSERT_TRUE(poll([&] { return tool_test::count_of(slurp(run.file), "ZZZZ,") >= before + 4; }));
    EXPECT_NE(slurp(run.log).find("retrying"), std::string::npos) << slurp(run.log);
    ASSERT_TRUE(run.vm.launch()) << run.vm.log();
    EXPECT_EQ(reap(run.capture), 0);
    run.capture = -1;
    EXPECT_EQ(reap(ex), 0) << slurp(run.log);
    expect_each_snapshot_once(run.vm, run.file);
    EXPECT_NE(slurp(run.log).find("takes snapshots again"), std::string::npos) << slurp(run.log);
}

TEST(PushOutage, ExporterKilledMidRunAndStartedAgainSendsEachSnapshotOnce) {
    live_run run;
    run.SetUp(12);
    pid_t ex = start(exporter(run.vm.url(), run.file), run.log);
    ASSERT_TRUE(poll([&] { return sent_reaches(run.file, 3); })) << slurp(run.log);
    kill(ex, SIGKILL);
    waitpid(ex, nullptr, 0);
    const size_t before = tool_test::count_of(slurp(run.file), "ZZZZ,");
    ASSERT_TRUE(poll([&] { return tool_test::count_of(slurp(run.file), "ZZZZ,") >= before + 3; }));
    ex = start(exporter(run.vm.url(), run.file), run.log);
    EXPECT_EQ(reap(run.capture), 0);
    run.capture = -1;
    EXPECT_EQ(reap(ex), 0) << slurp(run.log);
    expect_each_snapshot_once(run.vm, run.file);
}

// A socket that takes connections and never says a word.
TEST(PushOutage, ServerThatNeverAnswersHitsTheTimeout) {
    int port = -1;
    const int fd = listening(port);
    ASSERT_GT(port, 0);
    temp_dir d;
    const std::string file = d.path + "/done.vrix";
    std::ofstream(file) << slurp(std::string(VRIX_CAPTURES) + "/full.vrix");
    const std::string log = d.path + "/export.log";
    std::vector<std::string> args =
        exporter("http://127.0.0.1:" + std::to_string(port) + "/write", file);
    args.insert(args.begin() + 1, {"--timeout", "1"});
    pid_t ex = start(args, log);
    EXPECT_TRUE(poll([&] { return slurp(log).find("retrying") != std::string::npos; })) << slurp(log);
    EXPECT_NE(slurp(log).find("Timeout was reached"), std::string::npos) << slurp(log);
    // Still waiting for it, nothing recorded as sent; a stop ends it.
    EXPECT_FALSE(sent_reaches(file, 1));
    EXPECT_EQ(stop(ex), 0) << slurp(log);
    close(fd);
}
