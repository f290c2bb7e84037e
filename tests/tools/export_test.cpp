// The exporter: golden output of a small fleet capture in both formats, the
// clock changes, and the output taken in by the real servers (promtool's
// backfill and VictoriaMetrics' /write) on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_test.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "tools/export/export.h"

using namespace vrix;
using namespace vrix::exporter;

using namespace tool_test;

namespace {

const std::string fixtures = VRIX_TOOL_FIXTURES;
// Built from fixtures, so it has to stay below it: globals of one file are initialized in the
// order they are defined.
const std::string fleet = fixtures + "/fleet.vrix";

// Sets the zone for the whole process, and it stays set after the test. A test that calls
// export_files or snapshot_time directly therefore picks its zone first; runs of the binary get
// theirs from --tz.
void use_zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// The result goes to a shell as it is, so args may hold redirections and pipes, and a path in it
// must not need quoting.
std::string export_cmd(const std::string& args) {
    return std::string(VRIX_EXPORT_BINARY) + " " + args;
}

// With VRIX_GOLDEN_UPDATE set to any value, even an empty one, the file is rewritten and nothing
// is compared, so such a run proves nothing about the output.
void check_golden(const std::string& got, const std::string& name) {
    const std::string path = fixtures + "/" + name;
    if (getenv("VRIX_GOLDEN_UPDATE")) {
        std::ofstream(path, std::ios::binary) << got;
        return;
    }
    EXPECT_EQ(got, slurp(path)) << "differs from " << path << " (VRIX_GOLDEN_UPDATE=1 rewrites it)";
}

bool have(const char* command) {
    // Starts as a failure, so a command counts as present only when the shell reported status 0.
    int st = -1;
    run(std::string("command -v ") + command + " >/dev/null 2>&1", &st);
    return st == 0;
}

}  // namespace

TEST(Export, FleetCaptureInBothFormats) {
    use_zone("Europe/Berlin");
    for (auto [fmt, name] : {std::pair{format::openmetrics, "fleet.om"},
                             std::pair{format::influx, "fleet.influx"}}) {
        options o;
        o.fmt = fmt;
        std::string out, why;
        // A return of 0 does not mean an empty why: notes about rows left out come back through it
        // too, as the next check expects.
        ASSERT_EQ(export_files({fleet}, o, out, why), 0) << why;
        // The rows of T10002, which has no time row, are said to be left out.
        EXPECT_NE(why.find("left out"), std::string::npos);
        check_golden(out, name);
    }
}

// Two snapshots that share a ZZZZ second would be one sample per series (or
// the later would overwrite the earlier): the later is left out, and said.
TEST(Export, SnapshotsInOneSecondAreNotMerged) {
    use_zone("UTC");
    temp_dir d;
    const std::string path = d.path + "/fast.vrix";
    // User% is 10, 20 and 30 so that each snapshot can be told apart in the output. A row has five
    // filled fields, Busy being empty, which is why the message counts 5 values left out for
    // T0002.
    std::ofstream(path) << "AAA,host,fast\n"
                           "CPU_ALL,CPU Total fast,User%,Sys%,Wait%,Idle%,Busy,CPUs\n"
                           "ZZZZ,T0001,10:00:00,21-DEC-2026\nCPU_ALL,T0001,10.0,0,0,90,,1\n"
                           "ZZZZ,T0002,10:00:00,21-DEC-2026\nCPU_ALL,T0002,20.0,0,0,80,,1\n"
                           "ZZZZ,T0003,10:00:01,21-DEC-2026\nCPU_ALL,T0003,30.0,0,0,70,,1\n";
    for (format f : {format::openmetrics, format::influx}) {
        options o;
        o.fmt = f;
        std::string out, why;
        ASSERT_EQ(export_files({path}, o, out, why), 0) << why;
        EXPECT_EQ(why, path + ": 1 snapshot in the same second as an earlier one, first T0002 "
                              "(10:00:00, the second of T0001): 5 values left out\n");
        // The value 20 is looked for in both spellings: followed by a comma as an influx field,
        // and between blanks as an OpenMetrics sample.
        EXPECT_EQ(out.find("=20,"), std::string::npos) << out;
        EXPECT_EQ(out.find(" 20 "), std::string::npos) << out;
    }
    options o;
    std::string out, why;
    ASSERT_EQ(export_files({path}, o, out, why), 0);
    // The text runs on to the next "#", so it also proves that the series has these two samples
    // and no third. 1797847200 is 10:00:00 UTC, and T0003 follows one second later.
    EXPECT_NE(out.find("# TYPE vrix_cpu_user_percent gauge\n"
                       "vrix_cpu_user_percent{cpu=\"all\",host=\"fast\"} 10 1797847200\n"
                       "vrix_cpu_user_percent{cpu=\"all\",host=\"fast\"} 30 1797847201\n#"),
              std::string::npos)
        << out;
}

TEST(Export, SeveralHostsMakeOneExposition) {
    use_zone("UTC");
    temp_dir d;
    const std::string red = d.path + "/red.vrix";
    std::string text = slurp(fleet);
    size_t host = text.find("AAA,host,blue");
    ASSERT_NE(host, std::string::npos);
    // 13 is the length of "AAA,host,blue". Only this row changes, so the host label has to come
    // from it and the two files are otherwise the same capture.
    text.replace(host, 13, "AAA,host,red");
    std::ofstream(red) << text;
    options o;
    std::string out, why;
    ASSERT_EQ(export_files({fleet, red}, o, out, why), 0) << why;
    // One TYPE line per metric, both hosts under it, one "# EOF" at the end.
    size_t type = out.find("# TYPE vrix_cpu_user_percent gauge\n");
    ASSERT_NE(type, std::string::npos);
    EXPECT_EQ(out.find("# TYPE vrix_cpu_user_percent gauge\n", type + 1), std::string::npos);
    // The family is the text from this TYPE line to the next one. Finding both hosts inside it
    // shows that the files were merged by metric and not written one after the other.
    size_t next = out.find("# TYPE", type + 1);
    std::string family = out.substr(type, next - type);
    EXPECT_NE(family.find("host=\"blue\""), std::string::npos);
    EXPECT_NE(family.find("host=\"red\""), std::string::npos);
    EXPECT_EQ(out.rfind("# EOF\n"), out.size() - 6);
}

TEST(Export, SortedFileGivesTheSameSeries) {
    // What the AAA note asks users to do to a capture before loading it.
    int st = -1;
    for (const char* fmt : {"openmetrics", "influx"}) {
        std::string args = std::string("--format ") + fmt + " --tz UTC ";
        std::string plain = run(export_cmd(args + fleet + " 2>/dev/null"), &st);
        ASSERT_EQ(st, 0);
        // LC_ALL=C sorts by bytes whatever the user's locale, which puts the ZZZZ time rows behind
        // the rows of tags such as CPU_ALL that need them. The exporter reads from a pipe here, so
        // it cannot count on seeking, and the status is that of the exporter, the last command of
        // the pipeline.
        std::string sorted =
            run("LC_ALL=C sort " + fleet + " | " + export_cmd(args + "/dev/stdin 2>/dev/null"), &st);
        ASSERT_EQ(st, 0);
        if (std::string(fmt) == "influx") {
            // Lines may come in another order within a snapshot.
            auto lines = [](const std::string& t) {
                std::vector<std::string> v;
                std::istringstream in(t);
                for (std::string l; std::getline(in, l);) v.push_back(l);
                std::sort(v.begin(), v.end());
                return v;
            };
            EXPECT_EQ(lines(sorted), lines(plain));
        } else {
            // OpenMetrics output is grouped by metric and series, so the order of the input rows
            // must not show and the texts have to match byte for byte.
            EXPECT_EQ(sorted, plain);
        }
    }
}

TEST(Export, SnapshotTimesAcrossClockChanges) {
    use_zone("Europe/Berlin");
    // The field after is the time of the snapshot before, or -1 for none, and settles which of two
    // equal clock times is meant. 02:10 on 25 October is first 1792887000, but that lies before
    // 1792888800, so the second one, an hour later, is taken: 1792890600.
    struct {
        int day, month, hour, minute;
        long long after;
        long long want;  // UTC seconds; -1: no such time
    } cases[] = {
        {25, 10, 2, 40, -1, 1792888800},          // 02:40 summer time, the first time round
        {25, 10, 2, 10, 1792888800, 1792890600},  // 02:10 again, now standard time
        {25, 10, 2, 40, 1792890600, 1792892400},  // 02:40 the second time
        {29, 3, 2, 30, -1, -1},                   // skipped by the clock
        {29, 3, 3, 0, -1, 1774746000},
    };
    for (const auto& c : cases) {
        capture_snapshot s;
        s.year = 2026;
        s.month = c.month;
        s.day = c.day;
        s.hour = c.hour;
        s.minute = c.minute;
        EXPECT_EQ(snapshot_time(s, c.after), c.want) << c.day << "." << c.month << " " << c.hour
                                                     << ":" << c.minute;
    }
}

TEST(Export, CommandLine) {
    int st = 0;
    run(export_cmd("--format influx --tz No/Such_Zone " + fleet + " 2>/dev/null"), &st);
    EXPECT_EQ(st, 1);  // not UTC in silence
    // A POSIX rule in place of a zone name. Its sign counts westward, so CET-1 is one hour ahead
    // of UTC, and the result is the same second that Europe/Berlin gives below.
    std::string rule = run(export_cmd("--format influx --tz CET-1CEST,M3.5.0,M10.5.0/3 " + fleet + " 2>/dev/null"), &st);
    EXPECT_EQ(st, 0);
    EXPECT_NE(rule.find(" 1767221880\n"), std::string::npos);
    run(export_cmd("--format csv " + fleet + " 2>/dev/null"), &st);
    EXPECT_EQ(st, 1);
    run(export_cmd("--format influx /nonexistent.vrix 2>/dev/null"), &st);
    EXPECT_EQ(st, 1);
    // A full disk is a failure, not an export.
    run(export_cmd("--format influx --tz UTC " + fleet + " 2>/dev/null >/dev/full"), &st);
    // /dev/full opens like any file and fails only when written to, so the exporter has to notice
    // the error of a write or a flush to end with 1.
    EXPECT_EQ(st, 1);
    // --host replaces the name from the capture in the labels; the values stay as they are.
    std::string out = run(export_cmd("--format influx --tz UTC --host green " + fleet + " 2>/dev/null"), &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(out.find("host=blue"), std::string::npos);
    EXPECT_NE(out.find("vrix_cpu,cpu=0,host=green user_percent=12.5"), std::string::npos);
    // The zone moves every time by its offset: 23:58 in Berlin is 22:58 UTC.
    out = run(export_cmd("--format influx --tz UTC " + fleet + " 2>/dev/null"));
    EXPECT_NE(out.find(" 1767225480\n"), std::string::npos);
    out = run(export_cmd("--format influx --tz Europe/Berlin " + fleet + " 2>/dev/null"));
    EXPECT_NE(out.find(" 1767221880\n"), std::string::npos);
}

TEST(Export, PromtoolBackfillHoldsTheSamples) {
    // A missing promtool fails the test instead of skipping it, so a machine without it cannot
    // pass unnoticed.
    ASSERT_TRUE(have("promtool")) << "promtool is missing: tools/deps.sh test installs prometheus";
    temp_dir d;
    int st = -1;
    run(export_cmd("--format openmetrics --tz Europe/Berlin " + fleet + " > " + d.path +
                 "/fleet.om 2>/dev/null"),
        &st);
    ASSERT_EQ(st, 0);
    std::string made = run("promtool tsdb create-blocks-from openmetrics " + d.path + "/fleet.om " +
                               d.path + "/data 2>&1",
                           &st);
    ASSERT_EQ(st, 0) << made;
    // tsdb dump opens the folder as a database, which wants a wal/.
    ASSERT_EQ(mkdir((d.path + "/data/wal").c_str(), 0755), 0);
    std::string dump = run("promtool tsdb dump " + d.path + "/data 2>&1", &st);
    ASSERT_EQ(st, 0) << dump;
    for (const char* want : {
             "{__name__=\"vrix_cpu_user_percent\", cpu=\"0\", host=\"blue\"} 12.5 1767221880000",
             "{__name__=\"vrix_cpu_user_percent\", cpu=\"0\", host=\"blue\"} 0 1767222000000",
             "{__name__=\"vrix_disk_busy_percent\", disk=\"sdc\", host=\"blue\"} 5 1767221880000",
             "{__name__=\"vrix_process_cpu_percent\", command=\"my prog\", host=\"blue\", "
             "pid=\"4242\"} 80 1767221940000",
             "{__name__=\"vrix_process_cpu_percent\", command=\"odd,\\\"name\\\\\", host=\"blue\", "
             "pid=\"7\"} 2 1767221880000",
             "{__name__=\"vrix_network_read_kilobytes_per_second\", host=\"blue\", "
             "interface=\"a\"} 0 1767221880000",
             // A surrogate, an overlong form and a code point past U+10FFFF
             // in a name: refused byte runs are U+FFFD, so the backfill holds.
             "{__name__=\"vrix_process_cpu_percent\", command=\"bad"
             "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
             "\xc3\xa9?x\", host=\"blue\", pid=\"99\"} 1 1767221880000",
         })
        EXPECT_NE(dump.find(want), std::string::npos) << want;
}

TEST(Export, VictoriaMetricsTakesTheLineProtocol) {
    ASSERT_TRUE(have("victoria-metrics"))
        << "victoria-metrics is missing: tools/deps.sh test installs it";
    temp_dir d;
    int port = free_port();
    ASSERT_GT(port, 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The server's output goes to a file, which is printed if it does not come up.
        int log = open((d.path + "/vm.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        const std::string listen = "127.0.0.1:" + std::to_string(port);
        const std::string data = d.path + "/vm";
        // Without a long retention the server would drop samples older than its default period,
        // and the fixture's times are fixed while the clock moves on.
        execlp("victoria-metrics", "victoria-metrics", "-httpListenAddr", listen.c_str(),
               "-storageDataPath", data.c_str(), "-retentionPeriod", "100y", (char*)nullptr);
        // Reached only when the exec fails. _exit leaves at once, so the child does not run the
        // test program's exit handlers or flush its buffers a second time.
        _exit(127);
    }
    // Stops the server however the test ends, also when an ASSERT returns early. It is declared
    // after d and so destroyed before it: the server is gone, and waited for, before the directory
    // object goes.
    struct stopper {
        pid_t pid;
        ~stopper() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stop{pid};

    bool up = false;
    // Asks every tenth of a second, for about 30 seconds at most, since the port does not answer
    // until the server has opened its storage.
    for (int i = 0; i < 300 && !up; i++) {
        up = http(port, "GET", "/health").find("200 OK") != std::string::npos;
        if (!up) usleep(100000);
    }
    ASSERT_TRUE(up) << slurp(d.path + "/vm.log");

    int st = -1;
    std::string lines = run(export_cmd("--format influx --tz Europe/Berlin " + fleet + " 2>/dev/null"), &st);
    ASSERT_EQ(st, 0);
    // The exporter writes whole seconds, while line protocol is read as nanoseconds by default, so
    // the precision must be given. Success is 204, an answer without a body.
    std::string answer = http(port, "POST", "/write?precision=s", lines);
    ASSERT_NE(answer.find(" 204 "), std::string::npos) << answer;
    // Fresh samples are not searchable at once. The flush makes them so, and the loop below still
    // allows about 10 seconds for it.
    http(port, "GET", "/internal/force_flush");
    std::string got;
    for (int i = 0; i < 100; i++) {
        // The selector is percent-encoded; decoded it is
        // {__name__=~"vrix_cpu_user_percent|vrix_process_cpu_percent"}. start=0 makes the range
        // reach back to the fixture's times.
        got = http(port, "GET",
                   "/api/v1/export?start=0&match[]=%7B__name__%3D~%22vrix_cpu_user_percent%7C"
                   "vrix_process_cpu_percent%22%7D");
        if (got.find("\"pid\":\"7\"") != std::string::npos) break;
        usleep(100000);
    }
    EXPECT_NE(got.find("{\"metric\":{\"__name__\":\"vrix_cpu_user_percent\",\"host\":\"blue\",\"cpu\":\"0\"},"
                       "\"values\":[12.5,50,0],"
                       "\"timestamps\":[1767221880000,1767221940000,1767222000000]}"),
              std::string::npos)
        << got;
    // Blanks, commas, quotes and backslashes of a process name come back as they were.
    EXPECT_NE(got.find("\"command\":\"my prog\""), std::string::npos) << got;
    EXPECT_NE(got.find("\"command\":\"odd,\\\"name\\\\\""), std::string::npos) << got;
}

TEST(Export, FollowWritesEachSnapshotAsItCompletes) {
    temp_dir d;
    const std::string path = d.path + "/live.vrix";
    std::string text = slurp(fleet);
    size_t second = text.find("ZZZZ,T10000");
    size_t third = text.find("ZZZZ,T10001");
    ASSERT_NE(third, std::string::npos);
    // Only the part before the second snapshot is there when the exporter starts, so whatever it
    // prints first can come from the first snapshot alone.
    std::ofstream(path) << text.substr(0, second);
    FILE* p = popen(export_cmd("--format influx --tz Europe/Berlin --follow " + path).c_str(), "r");
    ASSERT_NE(p, nullptr);
    // The first snapshot comes once the file stands still: read up to its last line.
    char buf[4096];
    std::string got;
    while (got.find("pid=7 ") == std::string::npos && fgets(buf, sizeof buf, p)) got += buf;
    EXPECT_NE(got.find("vrix_cpu,cpu=0,host=blue user_percent=12.5"), std::string::npos);
    // 1767221940 is the time of the second snapshot, which has not been written yet.
    EXPECT_EQ(got.find("1767221940"), std::string::npos);
    // The rest, with a line cut in half at first; the run is 10001 snapshots,
    // so the exporter ends after the last.
    std::string rest = text.substr(second);
    // 9 is the length of "CPU001,T1", so the first append stops inside the snapshot tag. Read as a
    // row of its own, that half would be wrong; the exporter has to hold it until the rest of the
    // line arrives.
    size_t cut = rest.find("CPU001,T10000,") + 9;
    { std::ofstream(path, std::ios::app) << rest.substr(0, cut); }
    { std::ofstream(path, std::ios::app) << rest.substr(cut); }
    while (fgets(buf, sizeof buf, p)) got += buf;
    // pclose waits for the exporter, which gets no signal here: the test ends only if --follow
    // stops by itself, and with status 0.
    EXPECT_EQ(pclose(p), 0);
    options o;
    o.fmt = format::influx;
    use_zone("Europe/Berlin");
    std::string whole, why;
    ASSERT_EQ(export_files({fleet}, o, whole, why), 0);
    // Following must give the bytes of one export of the finished file, so no snapshot is missing,
    // doubled or out of order.
    EXPECT_EQ(got, whole);
}
