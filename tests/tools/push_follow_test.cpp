// The followed capture moves on: renamed away with a new file under its
// name, or a directory a daily capture rolls into. Each file's snapshots
// reach VictoriaMetrics once, and each file keeps its own FILE.sent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "servers.h"
#include "tools/export/push.h"

using namespace servers;
using tool_test::slurp;
using tool_test::temp_dir;
using vrix::exporter::read_sent;
using vrix::exporter::sent_state;

// Follows captures that are replaced or joined by newer ones while vrix-export sends them, then
// checks the store and the state files. The tests play the capture's writer: they append pieces of
// a capture and wait until FILE.sent reaches a given snapshot before the next step, so each change
// meets an exporter that has caught up. The first two tests compare the series in VictoriaMetrics
// with the values expected once each and read the states back. The last needs no server and runs
// exporters side by side on one file to see which of them may share a state.
TEST(PushFollow, RenamedFileIsReadToItsEndAndTheNewOneFollowedFromItsStart) {
    ASSERT_TRUE(have("victoria-metrics")) << "victoria-metrics is missing: tools/deps.sh test installs it";
    temp_dir d;
    victoria vm(d.path);
    ASSERT_TRUE(vm.launch()) << vm.log();
    const std::string file = d.path + "/live.vrix", log = d.path + "/export.log";
    std::vector<std::string> old = pieces(21), fresh = pieces(22);
    // Piece 0 holds no snapshot of its own: pieces 0 to 2 bring the state to snapshot 2.
    append(file, old[0] + old[1] + old[2]);
    pid_t ex = start({VRIX_EXPORT_BINARY, "--push", vm.url(), "--tz", "UTC", "--follow", file}, log);
    ASSERT_TRUE(poll([&] { return sent_reaches(file, 2); })) << slurp(log);

    // A rotation: the writer still finishes a snapshot into the renamed file.
    ASSERT_EQ(rename(file.c_str(), (file + ".1").c_str()), 0);
    // This piece arrives after the rename, so it reaches the store only if the old file is read to
    // its end before the exporter moves on.
    append(file + ".1", old[3]);
    // Piece 4 holds the run's last snapshot, which lets the exporter end by itself; the reap below
    // relies on that.
    append(file, fresh[0] + fresh[1] + fresh[2] + fresh[3] + fresh[4]);
    EXPECT_EQ(reap(ex), 0) << slurp(log);
    EXPECT_NE(slurp(log).find("is a new file; following"), std::string::npos) << slurp(log);

    // Day 21's three snapshots and day 22's four, each once.
    const std::string want = held_once({20, 60, 20, 20, 60, 20, 5}, {3, 4});
    std::string got;
    poll([&] { return (got = vm.cpu_all()).find(want) != std::string::npos; }, 10);
    EXPECT_NE(got.find(want), std::string::npos) << got;
    sent_state s;
    ASSERT_TRUE(read_sent(file + ".sent", s));
    // The state under this name belongs to the new file and counts from its start: 4, not 3 + 4 =
    // 7. An offset equal to the file's size means that no bytes are left over.
    EXPECT_EQ(s.snapshot, 4);
    EXPECT_EQ(s.offset, static_cast<long long>(slurp(file).size()));
}

TEST(PushFollow, DirectoryMovesToTheNewerCaptureEachWithItsOwnState) {
    ASSERT_TRUE(have("victoria-metrics")) << "victoria-metrics is missing: tools/deps.sh test installs it";
    temp_dir d;
    victoria vm(d.path);
    ASSERT_TRUE(vm.launch()) << vm.log();
    const std::string dir = d.path + "/captures", log = d.path + "/export.log";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::vector<std::string> day1 = pieces(21), day2 = pieces(22);
    const std::string first = dir + "/blue_261221_1000.vrix", second = dir + "/blue_261222_1000.vrix";
    append(first, day1[0] + day1[1] + day1[2]);
    std::ofstream(dir + "/notes.txt") << "not a capture\n";
    pid_t ex = start({VRIX_EXPORT_BINARY, "--push", vm.url(), "--tz", "UTC", "--follow-dir", dir}, log);
    ASSERT_TRUE(poll([&] { return sent_reaches(first, 2); })) << slurp(log);
    append(first, day1[3] + day1[4]);  // its run's last snapshot
    ASSERT_TRUE(poll([&] { return sent_reaches(first, 4); })) << slurp(log);
    append(second, day2[0] + day2[1] + day2[2]);
    ASSERT_TRUE(poll([&] { return sent_reaches(second, 2); })) << slurp(log);
    // The directory is followed for the next day's file until a stop.
    EXPECT_EQ(stop(ex), 0) << slurp(log);

    // Day 21 is complete here, so its fourth value, 5, is included; day 22 stops after 20 and 60.
    const std::string want = held_once({20, 60, 20, 5, 20, 60}, {4, 2});
    std::string got;
    poll([&] { return (got = vm.cpu_all()).find(want) != std::string::npos; }, 10);
    EXPECT_NE(got.find(want), std::string::npos) << got;
    sent_state s;
    ASSERT_TRUE(read_sent(first + ".sent", s));
    EXPECT_EQ(s.snapshot, 4);
    ASSERT_TRUE(read_sent(second + ".sent", s));
    EXPECT_EQ(s.snapshot, 2);
    EXPECT_EQ(s.offset, static_cast<long long>(slurp(second).size()));
}

TEST(PushFollow, TwoExportersOfOneFileNeedTheirOwnState) {
    // Sharing FILE.sent, each would skip what the other's store was sent.
    temp_dir dir;
    const std::string file = dir.path + "/db1.vrix";
    for (const std::string& p : pieces()) append(file, p);
    // Nothing listens on this port, so the exporters keep retrying and stay alive while the others
    // are started.
    const std::string url = "http://127.0.0.1:" + std::to_string(tool_test::free_port()) + "/write";
    const std::string log_a = dir.path + "/a.log", log_b = dir.path + "/b.log",
                      log_c = dir.path + "/c.log";
    pid_t a = start({VRIX_EXPORT_BINARY, "--push", url, "--follow", file}, log_a);
    // The first exporter must be at work before the second starts, or the second could be the one
    // to get the state.
    ASSERT_TRUE(poll([&] { return slurp(log_a).find("retrying") != std::string::npos; }));
    pid_t b = start({VRIX_EXPORT_BINARY, "--push", url, "--follow", file}, log_b);
    EXPECT_EQ(reap(b, 30), 1);
    EXPECT_NE(slurp(log_b).find("another vrix-export is sending " + file +
                                " with the same state " + file + ".sent"),
              std::string::npos)
        << slurp(log_b);
    pid_t c = start({VRIX_EXPORT_BINARY, "--push", url, "--state", "second", "--follow", file},
                    log_c);
    EXPECT_TRUE(poll([&] { return slurp(log_c).find("retrying") != std::string::npos; }))
        << slurp(log_c);
    // The name given with --state goes between the capture's name and .sent, and the lock adds
    // .lock to that, so this exporter does not meet the first one's lock.
    struct stat st;
    EXPECT_EQ(stat((file + ".second.sent.lock").c_str(), &st), 0);
    stop(a);
    stop(c);
}
