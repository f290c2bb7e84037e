// A capture whose writes fail says so and ends with a failing status.
#include <gtest/gtest.h>

#include <string>

#include "helpers.h"

using namespace vrix_test;

TEST(WriteFailure, FullDeviceIsReportedOnceAndFailsTheRun) {
    auto r = run_vrix({"-F", "/dev/full", "-s", "0", "-c", "2"},
                      {"VRIX_ROOT=" + fixture("basic"), "VRIXDEBUG=1"}, temp_dir());
    EXPECT_EQ(r.status, 3);
    const std::string msg = "vrix: writing /dev/full failed: No space left on device";
    ASSERT_NE(r.err.find(msg), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(msg), r.err.rfind(msg)) << r.err;
}
