// The exporter reads one snapshot at a time: the sorts that spill to disk
// give what an in-memory sort gives, and --follow in OpenMetrics ends in one
// exposition that promtool takes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

#include "tool_test.h"
#include "tools/export/export.h"
#include "tools/export/spool.h"

using namespace vrix::exporter;

namespace {

using tool_test::count_of;
using tool_test::slurp;
using tool_test::temp_dir;

}  // namespace

// Budgets of a few records make many runs on disk; the order is the one an
// in-memory sort gives, ties in the order added.
TEST(ExportSpool, RunsOnDiskMergeInOrder) {
    unsigned seed = 7;
    auto rnd = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
    record_sort small(64), whole;
    std::vector<std::pair<std::string, std::string>> want;
    for (int i = 0; i < 2000; i++) {
        std::string key = std::to_string(rnd()) + '\0' + std::to_string(i), payload(rnd() % 50, 'x');
        ASSERT_TRUE(small.add(key, payload)) << small.why;
        want.emplace_back(key, payload);
    }
    std::sort(want.begin(), want.end());
    ASSERT_TRUE(small.finish()) << small.why;
    std::string_view k, p;
    for (const auto& [key, payload] : want) {
        ASSERT_TRUE(small.next(k, p));
        EXPECT_EQ(k, key);
        EXPECT_EQ(p, payload);
    }
    EXPECT_FALSE(small.next(k, p));

    sample_sort spilled(24 * 10), kept;
    std::vector<std::tuple<std::string, std::string, long long, int>> samples;
    for (int i = 0; i < 3000; i++) {
        std::string m = "m" + std::to_string(rnd() % 7), l = "{x=\"" + std::to_string(rnd() % 13) + "\"}";
        long long t = rnd() % 20;
        samples.emplace_back(m, l, t, i);
        ASSERT_TRUE(spilled.add(m, l, t, i)) << spilled.why;
        ASSERT_TRUE(kept.add(m, l, t, i));
    }
    std::stable_sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    ASSERT_TRUE(spilled.finish()) << spilled.why;
    ASSERT_TRUE(kept.finish());
    for (sample_sort* s : {&spilled, &kept}) {
        const std::string *m = nullptr, *l = nullptr;
        long long t = 0;
        double v = 0;
        size_t i = 0;
        while (s->next(m, l, t, v)) {
            ASSERT_LT(i, samples.size());
            EXPECT_EQ(*m, std::get<0>(samples[i]));
            EXPECT_EQ(*l, std::get<1>(samples[i]));
            EXPECT_EQ(t, std::get<2>(samples[i]));
            EXPECT_EQ(v, std::get<3>(samples[i]));
            i++;
        }
        EXPECT_EQ(i, samples.size());
    }
}

// A capture is followed while it grows, with two snapshots that share a
// second with the one before; the export is stopped as a user would stop
// it. Its output is one exposition, the same as the whole file's, which
// promtool backfills; what was left out is said once.
TEST(ExportFollow, OpenMetricsEndsInOneExpositionPromtoolTakes) {
    temp_dir d;
    const std::string path = d.path + "/live.vrix", out = d.path + "/live.om", err = d.path + "/err";
    auto snapshot = [](int n, const char* when) {
        return "ZZZZ,T" + std::string(n < 10 ? "000" : "00") + std::to_string(n) + "," + when +
               ",21-DEC-2026\nCPU_ALL,T000" + std::to_string(n) + "," + std::to_string(n) +
               ".5,1,0,90,,2\nDISKBUSY,T000" + std::to_string(n) + ",5," + std::to_string(n) + "\n";
    };
    std::ofstream(path) << "AAA,host,live\nAAA,snapshots,100\n"
                           "CPU_ALL,CPU Total live,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                           "DISKBUSY,Disk %Busy live,sda,sdb\n"
                        << snapshot(1, "10:00:00") << snapshot(2, "10:01:00");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        execl(VRIX_EXPORT_BINARY, VRIX_EXPORT_BINARY, "--format", "openmetrics", "--tz", "UTC",
              "--follow", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    sleep(1);
    { std::ofstream(path, std::ios::app) << snapshot(3, "10:01:00") << snapshot(4, "10:02:00"); }
    sleep(4);  // quiet long enough for the snapshots to be taken
    { std::ofstream(path, std::ios::app) << snapshot(5, "10:02:00") << snapshot(6, "10:03:00"); }
    kill(pid, SIGTERM);
    int st = -1;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << slurp(err);

    std::string got = slurp(out);
    EXPECT_EQ(count_of(got, "# EOF"), 1u) << got;
    EXPECT_EQ(got.rfind("# EOF\n"), got.size() - 6);
    EXPECT_EQ(count_of(got, "# TYPE vrix_cpu_user_percent gauge"), 1u);
    EXPECT_NE(got.find("} 6.5 1797847380\n"), std::string::npos) << got;  // the last snapshot
    EXPECT_EQ(got.find("} 3.5 "), std::string::npos) << got;             // a second already held
    setenv("TZ", "UTC", 1);
    tzset();
    options o;
    std::string whole, why;
    ASSERT_EQ(export_files({path}, o, whole, why), 0) << why;
    EXPECT_EQ(got, whole);
    EXPECT_EQ(slurp(err), "vrix-export: 2 snapshots in the same second as an earlier one, first T0003 "
                          "(10:01:00, the second of T0002): 14 values left out\n");

    std::string cmd = "promtool tsdb create-blocks-from openmetrics " + out + " " + d.path + "/data 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) said += buf;
    EXPECT_EQ(pclose(p), 0) << said;
}
