// The NFS panel in a real terminal: versions 2 and 3, version 4, off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "panel_screen.h"

using namespace vrix_test;

namespace {
double number(const std::string& s) { return strtod(s.c_str(), nullptr); }
}  // namespace

TEST(NfsScreen, CyclesThroughVersionsWithTotals) {
    std::string root = copy_tree("nfs-a");
    Tmux t(panel_run(root, "N"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("NFSv4 Totals->")) << t.screen_text();
    auto s = t.screen();
    const int top = 1;
    EXPECT_EQ(pad_text(s, top, 0, 0, 53), " Network Filesystem (NFS) I/O Operations per second -");
    EXPECT_EQ(pad_text(s, top, 1, 0, 78),
              " Version 2       Client   Server         Version 3      Client   Server");
    // the first display is measured against itself
    EXPECT_EQ(pad_text(s, top, 2, 0, 78),
              "           null      0.0      0.0                null      0.0      0.0");
    EXPECT_EQ(pad_text(s, top, 19, 3, 30), "      fsstat      0.0      0.0");
    EXPECT_EQ(pad_text(s, top, 23, 41, 37), "      commit      0.0      0.0");
    EXPECT_EQ(pad_text(s, top, 21, 1, 33), "NFSv2 Totals->      0.0       0.0");
    EXPECT_EQ(pad_text(s, top, 23, 1, 33), "NFSv4 Totals->      0.0       0.0");

    // the client's version 3 operation i rose by 2 (i + 1): rates in that proportion
    take_file(root, "nfs-b", "net/rpc/nfs");
    take_file(root, "nfs-b", "net/rpc/nfsd");
    t.type(" ");
    ASSERT_TRUE(t.wait_change(s)) << t.screen_text();
    ASSERT_TRUE(t.wait_for("NFSv4 Totals->")) << t.screen_text();
    s = t.screen();
    double unit = number(pad_text(s, top, 2, 54, 9));
    ASSERT_GT(unit, 0.0) << t.screen_text();
    double sum = unit;
    for (int i = 1; i < 22; i++) {
        double rate = number(pad_text(s, top, i + 2, 54, 9));
        EXPECT_NEAR(rate, unit * (i + 1), 0.1 * (i + 2)) << i;
        sum += rate;
    }
    // the totals row adds the same rates (each shown rounded to 0.1)
    EXPECT_NEAR(number(pad_text(s, top, 22, 15, 9)), sum, 1.2);

    // version 4 shown: the version 3 totals are still summed (90 more calls
    // of the client's first version 3 operation)
    std::string client = read_file(fixture("nfs-b") + "/proc/net/rpc/nfs");
    client.replace(client.find("proc3 22 9 "), 11, "proc3 22 99 ");
    write_file(root + "/proc/net/rpc/nfs", client);
    t.type("N");
    ASSERT_TRUE(t.wait_for("Version 4 Server")) << t.screen_text();
    s = t.screen();
    EXPECT_GT(number(pad_text(s, top, 22, 15, 9)), 0.0) << t.screen_text();
    EXPECT_EQ(pad_text(s, top, 21, 1, 33), "NFSv2 Totals->      0.0       0.0");
    EXPECT_EQ(pad_text(s, top, 1, 0, 78),
              " Version 4 Client               Client    Version 4 Server              Server");
    EXPECT_EQ(pad_text(s, top, 2, 1, 9), "     null");
    EXPECT_EQ(pad_text(s, top, 2, 19, 12), "     getattr");
    EXPECT_EQ(pad_text(s, top, 18, 19, 12), "fs_locations");
    EXPECT_EQ(pad_text(s, top, 2, 40, 11), " op0-unused");
    EXPECT_EQ(pad_text(s, top, 21, 59, 12), "rellockowner");
    EXPECT_EQ(t.screen_text().find("readdirplus"), std::string::npos) << t.screen_text();

    t.type("N");
    ASSERT_TRUE(t.wait_gone("NFSv2 Totals->")) << t.screen_text();

    // Back on after a pass without it: its last reading is too old for a rate.
    t.type("N");
    ASSERT_TRUE(t.wait_for("Please wait - information being collected")) << t.screen_text();
    t.type(" ");
    ASSERT_TRUE(t.wait_for("Version 3      Client   Server")) << t.screen_text();
    EXPECT_EQ(t.screen_text().find("op0-unused"), std::string::npos) << t.screen_text();
}
