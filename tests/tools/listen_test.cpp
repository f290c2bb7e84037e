// vrix-export --listen: the newest snapshot as an OpenMetrics page that
// promtool parses and a Prometheus started by the test scrapes; and InfluxDB
// 1.x taking the pushed snapshots.
#include <gtest/gtest.h>

#include "servers.h"
#include "tools/export/listen.h"

using namespace servers;
using tool_test::slurp;
using tool_test::temp_dir;

// Checks what vrix-export hands to the servers that read or take a capture, after a first test
// that calls parse_listen alone. The other tests each work in their own temp_dir, run the exporter
// with --follow on a finished or growing capture, and look for the expected samples on the far
// side. The served page is read directly and then through a Prometheus that scrapes it, while the
// influxdb type writes its own configuration and supplies the queries for the push test. Expected
// times are the snapshots' own in UTC seconds, so the exporter is run with --tz UTC.
TEST(Listen, AddressesBindToLoopbackUnlessOneIsGiven) {
    struct {
        const char* where;
        const char* host;
        int port;
    } ok[] = {{"9100", "127.0.0.1", 9100},
              {":9100", "127.0.0.1", 9100},
              {"0.0.0.0:9100", "0.0.0.0", 9100},
              {"[::1]:65535", "::1", 65535}};
    for (const auto& c : ok) {
        std::string host, why;
        int port = 0;
        EXPECT_TRUE(vrix::exporter::parse_listen(c.where, host, port, why)) << c.where;
        EXPECT_EQ(host, c.host) << c.where;
        EXPECT_EQ(port, c.port) << c.where;
    }
    // These cover an empty string, a colon with nothing around it, a host without a port, the
    // numbers just outside 1 to 65535, text after the digits and a port that is no number. The
    // message has to name --listen so that the user can tell which option was refused.
    for (const char* bad : {"", ":", "host:", "0", "65536", "9100x", "a:b"}) {
        std::string host, why;
        int port = 0;
        EXPECT_FALSE(vrix::exporter::parse_listen(bad, host, port, why)) << bad;
        EXPECT_NE(why.find("--listen"), std::string::npos) << bad;
    }
}

TEST(Listen, ServesTheNewestSnapshotThatPromtoolParses) {
    ASSERT_TRUE(have("promtool")) << "promtool is missing: tools/deps.sh test installs it";
    temp_dir d;
    const std::string file = d.path + "/done.vrix", log = d.path + "/export.log";
    std::ofstream(file) << slurp(std::string(VRIX_CAPTURES) + "/full.vrix");
    const int port = free_port();
    pid_t ex = start({VRIX_EXPORT_BINARY, "--listen", std::to_string(port), "--tz", "UTC",
                      "--follow", file}, log);
    std::string page;
    // T0004, 10:03 on 21 December 2026: the last snapshot is the page.
    ASSERT_TRUE(poll([&] {
        // The space before and the newline after make this a whole timestamp at the end of a line,
        // so the poll ends only when a sample of the fourth snapshot is there.
        return (page = http(port, "GET", "/metrics")).find(" 1797847380\n") != std::string::npos;
    })) << page << slurp(log);
    EXPECT_NE(page.find("Content-Type: application/openmetrics-text; version=1.0.0"), std::string::npos);
    const std::string text = body(page);
    EXPECT_NE(text.find("vrix_cpu_user_percent{cpu=\"all\",host=\"blue\"} 5 1797847380\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("vrix_disk_busy_percent{disk=\"sda\",host=\"blue\"} 5 1797847380\n"),
              std::string::npos) << text;
    // This is 60 seconds earlier, the third snapshot's time; a page that grew instead of being
    // replaced would still hold it.
    EXPECT_EQ(text.find(" 1797847320\n"), std::string::npos) << "an older snapshot is on the page";
    // The terminator is six characters long, so its last match must start at size - 6: nothing may
    // follow it.
    EXPECT_EQ(text.rfind("# EOF\n"), text.size() - 6);
    EXPECT_NE(http(port, "GET", "/healthz").find(" 200 "), std::string::npos);
    // A request past the bound is turned away; the next one is answered.
    EXPECT_NE(http(port, "POST", "/metrics", std::string(100000, 'x')).find(" 413 "), std::string::npos);
    EXPECT_NE(http(port, "GET", "/metrics").find("# EOF"), std::string::npos);

    // promtool lints names and help texts (exit 3); a page it cannot parse exits 1.
    std::ofstream(d.path + "/page") << text;
    const std::string check = "promtool check metrics < " + d.path + "/page > " + d.path + "/check 2>&1";
    // system() returns a wait status, from which the exit code has to be taken before it can be
    // compared with 0 and 3.
    const int rc = WEXITSTATUS(system(check.c_str()));
    EXPECT_TRUE(rc == 0 || rc == 3) << rc << slurp(d.path + "/check");
    EXPECT_EQ(slurp(d.path + "/check").find("error"), std::string::npos) << slurp(d.path + "/check");
    EXPECT_EQ(stop(ex), 0) << slurp(log);
}

TEST(Listen, PrometheusScrapesTheLiveCaptureAndHoldsItsSeries) {
    ASSERT_TRUE(have("prometheus")) << "prometheus is missing: tools/deps.sh test installs it";
    temp_dir d;
    const std::string file = d.path + "/live.vrix", log = d.path + "/export.log";
    pid_t capture = live_capture("basic", file, 40, d.path + "/capture.log");
    // The exporter is started only once a ZZZZ record is in the file, so there is a capture to
    // follow.
    ASSERT_TRUE(poll([&] { return slurp(file).find("ZZZZ,") != std::string::npos; }))
        << slurp(d.path + "/capture.log");
    const int port = free_port();
    pid_t ex = start({VRIX_EXPORT_BINARY, "--listen", "127.0.0.1:" + std::to_string(port),
                      "--tz", "UTC", "--follow", file}, log);
    prometheus prom(d.path,
                    "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "scrape_configs:\n  - job_name: vrix\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:" + std::to_string(port) + "']\n");
    ASSERT_TRUE(prom.launch()) << prom.log();
    std::string got;
    // Prometheus adds the job label from job_name in its configuration, so a match shows that the
    // sample came through the scrape.
    const std::string query = "vrix_cpu_user_percent{cpu=\"all\",job=\"vrix\"}";
    EXPECT_TRUE(poll([&] {
        return (got = prom.query(query)).find("\"__name__\":\"vrix_cpu_user_percent\"") != std::string::npos;
    })) << got << prom.log() << slurp(log);
    // The series has the capture's snapshots, at their own times.
    const std::string range = "count_over_time(vrix_cpu_user_percent{cpu=\"all\"}[5m])";
    // Cuts the count out of the JSON, where a sample reads [1797847380,"3"]. The last "] gives the
    // closing quote, the nearest quote before it the opening one, and atoi starts just after that,
    // at the 3. An empty result has no "] and counts as 0, which keeps the poll going.
    auto held = [&] {
        got = prom.query(range);
        size_t end = got.rfind("\"]");
        size_t at = got.rfind("\"", end == std::string::npos || end == 0 ? 0 : end - 1);
        return end == std::string::npos || at == std::string::npos ? 0 : atoi(got.c_str() + at + 1);
    };
    // Prometheus keeps one sample per timestamp in a series, so scraping an unchanged page again
    // does not raise the count; 3 means three snapshots.
    EXPECT_TRUE(poll([&] { return held() >= 3; })) << got;
    prom.halt();
    EXPECT_EQ(stop(ex), 0) << slurp(log);
    stop(capture);
}

namespace {

struct influxdb : server {
    using server::server;
    std::vector<std::string> command() const override {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before influxd is told to read it. The first bind-address is a second listener besides
        // HTTP; it gets a free port of its own because its default is a fixed one that another
        // influxd could hold.
        std::ofstream(dir + "/influxdb.conf")
            << "reporting-disabled = true\nbind-address = \"127.0.0.1:" << free_port() << "\"\n"
            << "[meta]\n  dir = \"" << dir << "/meta\"\n"
            << "[data]\n  dir = \"" << dir << "/data\"\n  wal-dir = \"" << dir << "/wal\"\n"
            << "[http]\n  bind-address = \"127.0.0.1:" << port << "\"\n"
            << "[monitor]\n  store-enabled = false\n"
            << "[continuous_queries]\n  enabled = false\n";
        return {"influxd", "-config", dir + "/influxdb.conf"};
    }
    std::string health() const override { return "/ping"; }
    // epoch=s makes InfluxDB answer with whole seconds instead of date text, so the times compare
    // directly with the capture's.
    std::string select(const std::string& q) {
        return get("/query?db=vrix&epoch=s&q=" + url_encode(q));
    }
};

}  // namespace

TEST(Influx, EverySnapshotOfACpuADiskAndAProcessSeries) {
    ASSERT_TRUE(have("influxd")) << "influxd is missing: tools/deps.sh test installs influxdb";
    temp_dir d;
    influxdb db(d.path);
    ASSERT_TRUE(db.launch()) << db.log();
    // InfluxDB 1.x does not create a database on a write, so it has to exist before the push.
    ASSERT_NE(http(db.port, "POST", "/query?q=" + url_encode("CREATE DATABASE vrix")).find(" 200 "),
              std::string::npos);
    const std::string file = d.path + "/done.vrix", log = d.path + "/export.log";
    std::ofstream(file) << slurp(std::string(VRIX_CAPTURES) + "/full.vrix");
    const std::string url = "http://127.0.0.1:" + std::to_string(db.port) + "/write?db=vrix";
    // The capture is finished, so the exporter ends by itself; waiting for its exit means
    // everything was sent before the queries run.
    EXPECT_EQ(reap(start({VRIX_EXPORT_BINARY, "--push", url, "--tz", "UTC", "--follow", file}, log)), 0)
        << slurp(log);
    const std::string times[] = {"1797847200", "1797847260", "1797847320", "1797847380"};
    struct {
        const char* query;
        std::vector<std::string> values;
    } cases[] = {
        {"SELECT user_percent FROM vrix_cpu WHERE cpu = 'all'", {"20", "60", "20", "5"}},
        {"SELECT busy_percent FROM vrix_disk WHERE disk = 'sda'", {"10", "60", "20", "5"}},
        {"SELECT cpu_percent FROM vrix_process WHERE pid = '1234'", {"25", "95.5", "30", "10"}},
    };
    for (const auto& c : cases) {
        std::string want;
        // The first case becomes [1797847200,20],[1797847260,60],[1797847320,20],[1797847380,5].
        // The search below adds the brackets around the whole list, so a missing, extra or doubled
        // point fails too.
        for (size_t i = 0; i < 4; i++) want += (i ? "," : "") + std::string("[") + times[i] + "," + c.values[i] + "]";
        const std::string got = db.select(c.query);
        EXPECT_NE(got.find("\"values\":[" + want + "]"), std::string::npos) << c.query << "\n" << got;
    }
}
