// The bodies a push sends besides line protocol, and the servers that take
// them: Prometheus' remote-write receiver fed by a live capture, and
// VictoriaMetrics by remote write, by its import text and by gzip.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <snappy.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "remote_write.pb.h"
#include "servers.h"
#include "tools/export/encode.h"
#include "tools/export/push.h"

using namespace vrix::exporter;
using namespace servers;
using tool_test::slurp;
using tool_test::temp_dir;

namespace {

// A fixture tree whose CPU, disk and process counters a thread moves on ten
// times a second, by amounts that cycle over seven (or nine) moves: ten moves
// a second are no whole cycle, so each snapshot has values of its own.
struct moving_tree {
    // The capture gets this directory as VRIX_ROOT and reads its counters below it.
    std::string root;
    std::string stat, diskstats, process;  // the fixture's texts
    // Set by the destructor while run() reads it in the other thread, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread th;
    explicit moving_tree(const std::string& dir) : root(dir + "/root") {
        const std::string fx = VRIX_FIXTURES;
        (void)!system(("mkdir -p '" + root + "' && cp -r '" + fx + "/procs-a/proc' '" + root +
                       "/' && cp '" + fx + "/disks-a/proc/diskstats' '" + root + "/proc/'")
                          .c_str());
        stat = slurp(root + "/proc/stat");
        diskstats = slurp(root + "/proc/diskstats");
        process = slurp(root + "/proc/42/stat");
        // Started last, because run() uses the texts read just above.
        th = std::thread([this] { run(); });
    }
    // The thread has to be joined before the members go: it still uses the texts, and destroying a
    // joinable std::thread ends the program. The wait is about one pause of run() at most.
    ~moving_tree() {
        done = true;
        th.join();
    }
    // Adds `by[i]` to the i-th word of each line whose word `at` is `key`.
    static std::string moved(const std::string& text, size_t at, const std::string& key,
                             const std::map<size_t, long long>& by) {
        std::istringstream in(text);
        std::string out;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string x; words >> x;) w.push_back(x);
            // Words count from 0, and the size check comes first so that an empty or short line is
            // passed through unchanged. With user 4 and idle 18 added, "cpu 100 0 50 900" becomes
            // "cpu 104 0 50 918".
            if (w.size() > at && w[at] == key)
                for (auto [i, d] : by) w[i] = std::to_string(std::stoll(w[i]) + d);
            for (size_t i = 0; i < w.size(); i++) out += (i ? " " : "") + w[i];
            out += '\n';
        }
        return out;
    }
    // In place: the capture keeps /proc/stat and /proc/diskstats open. Counters
    // only grow, so the text never gets shorter.
    void put(const std::string& path, const std::string& text) {
        // Opened without O_TRUNC: the bytes are overwritten from offset 0 in one call, so a reader
        // does not find the file emptied between two moves.
        int fd = open((root + path).c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        (void)!pwrite(fd, text.data(), text.size(), 0);
        close(fd);
    }
    void run() {
        // Totals since the start. Each move adds them to the fixture's original texts, not to the
        // text written last, so they must never go down.
        long long user = 0, idle = 0, busy = 0, reads = 0, utime = 0;
        for (long long k = 0; !done; k++) {
            // At k = 3 user grows by 6 and idle by 17, at k = 7 by 0 and 20, so the user share
            // changes from move to move.
            user += 2 * (k % 7);
            idle += 20 - k % 7;
            // Between 0 and 80 milliseconds a move, less than the 100 that a move lasts, so the
            // disk does not come out as more than fully busy.
            busy += 10 * (k % 9);
            reads += 1 + k % 7;
            utime += 1 + k % 7;
            std::string s = moved(stat, 0, "cpu", {{1, user}, {4, idle}});
            // Keys are compared as whole words, so the call for "cpu" left this line alone; it
            // gets the same amounts as the total.
            s = moved(s, 0, "cpu0", {{1, user}, {4, idle}});
            put("/proc/stat", s);
            // sda: reads, sectors read, milliseconds busy
            put("/proc/diskstats", moved(diskstats, 2, "sda", {{3, reads}, {5, 8 * reads}, {12, busy}}));
            // the words after "(my prog)": utime is the 12th
            size_t after = process.find(") ") + 2;
            // The command name holds a space, which would shift the words if the whole line were
            // split. Counting starts after the parenthesis instead: word 0 is the state, R, which
            // serves as the key, and word 11 is utime.
            put("/proc/42/stat", process.substr(0, after) +
                                     moved(process.substr(after), 0, "R", {{11, utime}}));
            usleep(100000);
        }
    }
};

// (time, value) of each sample of the series whose OpenMetrics line starts
// with `series`, as vrix-export writes the finished file.
std::vector<std::pair<long long, double>> exported(const std::string& file,
                                                   const std::string& series) {
    std::vector<std::pair<long long, double>> r;
    FILE* f = popen((std::string("TZ=UTC ") + VRIX_EXPORT_BINARY + " --format openmetrics '" +
                     file + "'")
                        .c_str(),
                    "r");
    // An empty list is also what a failed start gives; the caller's check on the number of samples
    // reports it.
    if (!f) return r;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        std::string l = line;
        if (l.compare(0, series.size(), series) != 0) continue;
        // Label values may hold spaces, as "my prog" does, so the numbers are looked for after the
        // closing brace. From "} 5 1797847380" sscanf takes the value 5 and then the time; a line
        // without both is left out.
        size_t end = l.find("} ");
        double v;
        long long t;
        if (end != std::string::npos && sscanf(l.c_str() + end + 2, "%lf %lld", &v, &t) == 2)
            r.emplace_back(t, v);
    }
    pclose(f);
    return r;
}

point make_point(const std::string& measurement, const std::string& field,
                 std::vector<label> labels, double v) {
    point p;
    p.measurement = measurement;
    p.field = field;
    p.labels = std::move(labels);
    p.value = v;
    return p;
}

}  // namespace

TEST(PushProtocols, TheUrlsPathChoosesTheProtocol) {
    // A tenant prefix such as /insert/42/prometheus, a closing slash and a query do not change the
    // choice. What follows # is not part of the path, so that URL stays with influx, as does one
    // with no path at all.
    const std::pair<const char*, protocol> cases[] = {
        {"http://vm:8428/write", protocol::influx},
        {"https://influx.example:8086/write?db=vrix", protocol::influx},
        {"http://vm:8428/api/v2/write", protocol::influx},
        {"http://vminsert:8480/insert/0/influx/write", protocol::influx},
        {"http://prom:9090/api/v1/write", protocol::remote_write},
        {"http://vm:8428/api/v1/write/?extra_label=site=a", protocol::remote_write},
        {"http://vminsert:8480/insert/42/prometheus/api/v1/write", protocol::remote_write},
        {"http://vm:8428/api/v1/import/prometheus", protocol::vm_import},
        {"http://vminsert:8480/insert/0/prometheus/api/v1/import/prometheus", protocol::vm_import},
        {"http://vm:8428/write#/api/v1/write", protocol::influx},
        {"http://vm:8428", protocol::influx},
    };
    // Compared by name, so that a failure prints a word and not the enum's number.
    for (auto [url, want] : cases)
        EXPECT_EQ(protocol_name(protocol_for_url(url)), std::string(protocol_name(want))) << url;
    protocol p = protocol::influx;
    EXPECT_TRUE(protocol_named("vm-import", p));
    EXPECT_EQ(p, protocol::vm_import);
    // Names have to match exactly; the enum's own spelling with an underscore is not one of them.
    EXPECT_FALSE(protocol_named("remote_write", p));
}

TEST(PushProtocols, RemoteWriteBodyDecodesToTheSnapshotsSeries) {
    // Four points make three series. The last one carries a newline, the byte \xff, which is not
    // valid UTF-8, and an empty user label, to show what becomes of each.
    const std::vector<point> points = {
        make_point("vrix_cpu", "user_percent", {{"cpu", "all"}, {"host", "blue"}}, 20.5),
        make_point("vrix_disk", "busy_percent", {{"disk", "sda"}, {"host", "blue"}}, 0),
        // A second value of the same series in one snapshot: the first stands.
        make_point("vrix_cpu", "user_percent", {{"cpu", "all"}, {"host", "blue"}}, 99),
        make_point("vrix_process", "cpu_percent",
                   {{"command", "a \"b\"\n\xff"}, {"host", "blue"}, {"pid", "42"}, {"user", ""}},
                   1e-300),
    };
    std::string body, why;
    ASSERT_TRUE(encode_points(protocol::remote_write, points, 1797847200, body, why)) << why;
    std::string raw;
    // Remote write sends a protobuf message in snappy's block format, so the body has to be
    // unpacked before it can be parsed.
    ASSERT_TRUE(snappy::Uncompress(body.data(), body.size(), &raw));
    vrix::remote::WriteRequest req;
    ASSERT_TRUE(req.ParseFromString(raw));
    ASSERT_EQ(req.timeseries_size(), 3);
    // Labels are in name order with __name__ in front. The empty user label is gone, since
    // Prometheus treats an empty label as an absent one; the newline has become ? and \xff the
    // replacement character U+FFFD.
    const std::vector<std::vector<std::pair<std::string, std::string>>> want = {
        {{"__name__", "vrix_cpu_user_percent"}, {"cpu", "all"}, {"host", "blue"}},
        {{"__name__", "vrix_disk_busy_percent"}, {"disk", "sda"}, {"host", "blue"}},
        {{"__name__", "vrix_process_cpu_percent"},
         {"command", "a \"b\"?\xef\xbf\xbd"},
         {"host", "blue"},
         {"pid", "42"}},
    };
    const double values[] = {20.5, 0, 1e-300};
    for (int i = 0; i < 3; i++) {
        const vrix::remote::TimeSeries& ts = req.timeseries(i);
        std::vector<std::pair<std::string, std::string>> labels;
        for (const auto& l : ts.labels()) labels.emplace_back(l.name(), l.value());
        EXPECT_EQ(labels, want[static_cast<size_t>(i)]);
        ASSERT_EQ(ts.samples_size(), 1);
        EXPECT_EQ(ts.samples(0).value(), values[i]);
        // The time went in as seconds and is sent as milliseconds: 1797847200 * 1000.
        EXPECT_EQ(ts.samples(0).timestamp(), 1797847200000LL);
    }

    ASSERT_TRUE(encode_points(protocol::vm_import, points, 1797847200, body, why));
    // The import text holds the same three series with the same replacements and first values, but
    // here the quotes inside a label are escaped with a backslash.
    EXPECT_EQ(body,
              "vrix_cpu_user_percent{cpu=\"all\",host=\"blue\"} 20.5 1797847200000\n"
              "vrix_disk_busy_percent{disk=\"sda\",host=\"blue\"} 0 1797847200000\n"
              "vrix_process_cpu_percent{command=\"a \\\"b\\\"?\xef\xbf\xbd\",host=\"blue\","
              "pid=\"42\"} 1e-300 1797847200000\n");
}

TEST(PushProtocols, PrometheusReceivesALiveCaptureByRemoteWrite) {
    ASSERT_TRUE(have("prometheus")) << "prometheus is missing: tools/deps.sh test installs it";
    temp_dir d;
    prometheus prom(d.path);
    ASSERT_TRUE(prom.launch()) << prom.log();
    moving_tree tree(d.path);
    const std::string file = d.path + "/live.vrix";
    const int snapshots = 6;
    // One snapshot a second, six in all, read from the moving tree and not from the machine's own
    // /proc.
    pid_t cap = start({VRIX_BINARY, "-F", file, "-t", "-s", "1", "-c",
                        std::to_string(snapshots)},
                       d.path + "/vrix.log",
                       {"VRIX_ROOT=" + tree.root, "TZ=UTC", "VRIXDEBUG=1", "USER=tester"});
    // The exporter is started only when the file it is to follow exists.
    ASSERT_TRUE(poll([&] { return access(file.c_str(), F_OK) == 0; })) << slurp(d.path + "/vrix.log");
    const std::string log = d.path + "/export.log";
    pid_t ex = start({VRIX_EXPORT_BINARY, "--push", prom.url(), "--tz", "UTC", "--follow", file}, log);
    // No stop is needed: the exporter ends by itself once the capture's last snapshot has been
    // sent.
    EXPECT_EQ(reap(ex, 120), 0) << slurp(log);
    reap(cap, 120);

    sent_state s;
    ASSERT_TRUE(read_sent(file + ".sent", s)) << slurp(log);
    EXPECT_EQ(s.snapshot, snapshots);
    EXPECT_FALSE(s.skipped);
    // The first of each pair is the start of a line in the exported text, the second the query for
    // the same series. The process is found by its command in one and by its pid in the other.
    const std::pair<const char*, const char*> series[] = {
        {"vrix_cpu_user_percent{cpu=\"all\",", "vrix_cpu_user_percent{cpu=\"all\"}"},
        {"vrix_disk_busy_percent{disk=\"sda\",", "vrix_disk_busy_percent{disk=\"sda\"}"},
        {"vrix_process_cpu_percent{command=\"my prog\",", "vrix_process_cpu_percent{pid=\"42\"}"},
    };
    for (auto [prefix, query] : series) {
        // The expected samples come from a separate export of the finished file, so the store is
        // checked against the capture and not against fixed numbers.
        std::vector<std::pair<long long, double>> want = exported(file, prefix);
        // The process is busy from the second snapshot on.
        EXPECT_GE(want.size(), static_cast<size_t>(snapshots - 1)) << prefix;
        // front() and back() below need at least one sample; the check above has already recorded
        // the failure.
        if (want.empty()) continue;
        std::vector<std::pair<long long, double>> got =
            prom.range(query, want.front().first, want.back().first);
        // A step at a sample's own second reads that sample.
        for (auto [t, v] : want) {
            auto at = std::find_if(got.begin(), got.end(), [&](auto& g) { return g.first == t; });
            ASSERT_NE(at, got.end()) << query << " has nothing at " << t;
            EXPECT_EQ(at->second, v) << query << " at " << t;
        }
        // Looks for two neighbouring samples that differ. If all were equal, the comparison above
        // would also pass with values stored at the wrong times.
        EXPECT_NE(std::adjacent_find(want.begin(), want.end(),
                                     [](auto& a, auto& b) { return a.second != b.second; }),
                  want.end())
            << prefix << ": the tree did not move";
    }
}

TEST(PushProtocols, VictoriaMetricsHoldsTheSameSeriesByEveryRoute) {
    ASSERT_TRUE(have("victoria-metrics")) << "victoria-metrics is missing: tools/deps.sh test installs it";
    temp_dir d;
    victoria vm(d.path);
    ASSERT_TRUE(vm.launch()) << vm.log();
    // The host names the route's copy of the capture and its log, is passed as --host and later
    // picks out the route's series, so it must differ between routes.
    struct route {
        const char* host;
        const char* path;
        std::vector<std::string> extra;
    };
    // The last route names the protocol that its path would choose anyway; the others leave the
    // choice to the path.
    const route routes[] = {
        {"lines", "/write", {}},
        {"gzipped", "/write", {"--gzip"}},
        {"remote", "/api/v1/write", {}},
        {"imported", "/api/v1/import/prometheus", {"--gzip"}},
        {"chosen", "/api/v1/import/prometheus", {"--protocol", "vm-import"}},
    };
    const std::string capture = slurp(std::string(VRIX_CAPTURES) + "/full.vrix");
    for (const route& r : routes) {
        // Each route its own copy: a followed file keeps what went in FILE.sent.
        const std::string file = d.path + "/" + r.host + ".vrix";
        std::ofstream(file, std::ios::binary) << capture;
        std::vector<std::string> args = {VRIX_EXPORT_BINARY, "--push", vm.url(r.path), "--tz", "UTC",
                                         "--host", r.host, "--follow", file};
        args.insert(args.end(), r.extra.begin(), r.extra.end());
        const std::string log = d.path + "/" + r.host + ".log";
        EXPECT_EQ(reap(start(args, log), 120), 0) << r.host << ": " << slurp(log);
        // An empty log means that no push had to be retried.
        EXPECT_EQ(slurp(log), "") << r.host;
    }
    std::vector<std::string> lines;
    // This route's series are the measure for all the others. Asking for more than 100 keeps the
    // comparison below from passing on empty or barely filled lists.
    ASSERT_TRUE(poll([&] { return (lines = vm.series_of("lines")).size() > 100; }, 10))
        << lines.size();
    // series_of returns the host blank, which lets series sent under five different hosts be
    // compared as equal text.
    const std::string cpu_all =
        "{\"metric\":{\"__name__\":\"vrix_cpu_user_percent\",\"host\":\"\",\"cpu\":\"all\"},"
        "\"values\":[20,60,20,5],\"timestamps\":[1797847200000,1797847260000,1797847320000,"
        "1797847380000]}";
    EXPECT_NE(std::find(lines.begin(), lines.end(), cpu_all), lines.end());
    for (const route& r : routes) {
        std::vector<std::string> got;
        // The result of the poll is not used: if the lists still differ when it gives up, the
        // check after it fails and shows both.
        poll([&] { return (got = vm.series_of(r.host)) == lines; }, 10);
        EXPECT_EQ(got, lines) << r.host;
    }
}
