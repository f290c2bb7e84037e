// The signals that end a capture run of the built binary.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "helpers.h"

using namespace vrix_test;

namespace {
const std::string root = "VRIX_ROOT=" + fixture("basic");
}

// What kill and service managers send ends the run at its next safe point,
// before another snapshot, with every row whole.
TEST(Signals, TerminateAndHangUpEndAForegroundRun) {
    for (int sig : {SIGTERM, SIGHUP}) {
        std::string dir = temp_dir();
        int pid = start_vrix({"-F", "out", "-s", "30", "-c", "100"}, {root, "VRIXDEBUG=1"}, dir);
        ASSERT_TRUE(wait_for_text(dir + "/out", "ZZZZ,T0001", 20)) << strsignal(sig);
        kill(pid, sig);
        EXPECT_EQ(wait_vrix(pid), 0) << strsignal(sig);
        std::string text = read_file(dir + "/out");
        ASSERT_FALSE(text.empty()) << strsignal(sig);
        EXPECT_EQ(text.back(), '\n') << strsignal(sig);
        EXPECT_TRUE(rows_with(text, "ZZZZ,T0002").empty()) << strsignal(sig);
    }
}

// The terminal closing must not end a detached capture.
TEST(Signals, DetachedRunIgnoresHangUp) {
    std::string dir = temp_dir();
    auto r = run_vrix({"-F", "out", "-p", "-s", "1", "-c", "3"}, {root}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    int pid = atoi(r.out.c_str());
    ASSERT_GT(pid, 0) << r.out;
    ASSERT_TRUE(wait_for_text(dir + "/out", "ZZZZ,T0001", 20));
    kill(pid, SIGHUP);
    EXPECT_TRUE(wait_for_text(dir + "/out", "ZZZZ,T0003", 20));
}
