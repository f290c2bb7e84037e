// The network panels in a real terminal: rates, and the error panel's three
// intervals after the key and after errors rise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_screen.h"

using namespace vrix_test;

namespace {

const char* const headings =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

// lo's received bytes and eth0's collisions as given, the rest fixed.
std::string dev(long lo_bytes, int colls) {
    return std::string(headings) + "    lo: " + std::to_string(lo_bytes) +
           " 29 0 0 0 0 0 0 3267 29 0 0 0 0 0 0\n"
           "  eth0: 199498932 7789 1 2 3 4 0 0 381396 5018 5 6 7 " + std::to_string(colls) +
           " 9 0\n";
}

// A pad row on the 100-column screen, trailing blanks removed.
std::string wide(const std::vector<std::string>& s, int top, int row) {
    size_t r = static_cast<size_t>(top + row);
    if (r >= s.size() || s[r].size() < 2) return "";
    std::string l = s[r].substr(1, 98);
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l;
}

}  // namespace

TEST(NetScreen, PanelsAndTheErrorCountdown) {
    std::string root = copy_tree("net-a");
    write_file(root + "/proc/net/dev", dev(3267, 8));
    TmuxRun run = panel_run(root, "n");
    run.cols = 100;  // the error rows are 80 characters and the pad starts at column 1
    Tmux t(run);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Network Error Counters")) << t.screen_text();
    auto s = t.screen();
    const int top = 1, err = top + 4;
    EXPECT_EQ(pad_text(s, top, 0, 0, 14), " Network I/O -");
    EXPECT_EQ(pad_text(s, top, 1, 0, 78),
              "I/F Name Recv=KB/s Trans=KB/s packin packout insize outsize Peak->Recv Trans");
    EXPECT_EQ(pad_text(s, top, 2, 0, 78),
              "      lo     0.0     0.0       0.0      0.0     0.0    0.0        0.0     0.0");
    EXPECT_EQ(wide(s, err, 1),
              "I/F Name iErrors iDrop iOverrun iFrame oErrors   oDrop oOverrun oCarrier oColls");
    EXPECT_EQ(wide(s, err, 3),
              "    eth0       1       2       3       4       5       6       7       9       8");

    // Passes made by keys; lo's rate alternates, so each pass shows.
    auto lo_moving = [&](bool moving) {
        return [=](const std::vector<std::string>& v) {
            std::string row = pad_text(v, top, 2, 9, 7);
            row.erase(0, row.find_first_not_of(' '));
            return moving ? !row.empty() && row != "0.0" : row == "0.0";
        };
    };
    write_file(root + "/proc/net/dev", dev(3267 + 1024000, 8));
    t.type(" ");
    ASSERT_TRUE(t.wait_until(lo_moving(true))) << t.screen_text();
    EXPECT_NE(t.screen_text().find("Network Error Counters"), std::string::npos) << t.screen_text();
    t.type(" ");
    ASSERT_TRUE(t.wait_until(lo_moving(false))) << t.screen_text();
    EXPECT_NE(t.screen_text().find("Network Error Counters"), std::string::npos) << t.screen_text();
    // the fourth interval after the key
    write_file(root + "/proc/net/dev", dev(3267 + 2048000, 8));
    t.type(" ");
    ASSERT_TRUE(t.wait_until(lo_moving(true))) << t.screen_text();
    EXPECT_EQ(t.screen_text().find("Network Error Counters"), std::string::npos) << t.screen_text();
    s = t.screen();
    EXPECT_NE(pad_text(s, top, 2, 64, 7), "0.0") << t.screen_text();  // the peak

    // one more collision: the panel comes back by itself
    write_file(root + "/proc/net/dev", dev(3267 + 2048000, 9));
    t.type(" ");
    ASSERT_TRUE(t.wait_for("Network Error Counters")) << t.screen_text();
    s = t.screen();
    EXPECT_EQ(wide(s, err, 3).substr(72), "       9") << t.screen_text();

    // off: both panels go
    t.type("n");
    ASSERT_TRUE(t.wait_gone("Network I/O")) << t.screen_text();
    EXPECT_EQ(t.screen_text().find("Network Error Counters"), std::string::npos) << t.screen_text();
}

namespace {

// Interfaces in file order with their received bytes, no errors.
std::string dev_of(const std::vector<std::pair<std::string, long>>& ifs) {
    std::string t = headings;
    for (const auto& [name, bytes] : ifs)
        t += "  " + name + ": " + std::to_string(bytes) + " 10 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    return t;
}

}  // namespace

// A new interface listed between two others: each row keeps its own name
// and rates, and the newcomer has none until its second reading.
TEST(NetScreen, AnInterfaceInsertedKeepsEveryRowItsOwn) {
    std::string root = copy_tree("net-a");
    write_file(root + "/proc/net/dev", dev_of({{"lo", 0}, {"eth0", 1000000}}));
    Tmux t(panel_run(root, "n"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Network I/O")) << t.screen_text();
    const int top = 1;
    auto recv = [&](const std::vector<std::string>& s, int row) {
        std::string r = pad_text(s, top, row, 9, 7);
        r.erase(0, r.find_first_not_of(' '));
        return r;
    };
    auto moving = [](const std::string& r) { return !r.empty() && r != "0.0"; };

    // veth1 comes with 5 GB since boot; only eth0 moved
    write_file(root + "/proc/net/dev",
               dev_of({{"lo", 0}, {"veth1", 5000000000}, {"eth0", 1000000 + 1024000}}));
    t.type(" ");
    ASSERT_TRUE(t.wait_until([&](const std::vector<std::string>& s) {
        return pad_text(s, top, 4, 0, 8) == "    eth0" && moving(recv(s, 4));
    })) << t.screen_text();
    auto s = t.screen();
    EXPECT_EQ(pad_text(s, top, 2, 0, 8), "      lo");
    EXPECT_EQ(recv(s, 2), "0.0");
    EXPECT_EQ(pad_text(s, top, 3, 0, 8), "   veth1");
    EXPECT_EQ(recv(s, 3), "") << t.screen_text();  // no rate yet, not its since-boot count
    EXPECT_EQ(pad_text(s, top, 3, 62, 15), "    0.0     0.0");  // and no peak

    // now veth1 moves and eth0 does not
    write_file(root + "/proc/net/dev",
               dev_of({{"lo", 0}, {"veth1", 5000000000 + 2048000}, {"eth0", 1000000 + 1024000}}));
    t.type(" ");
    ASSERT_TRUE(t.wait_until([&](const std::vector<std::string>& v) { return moving(recv(v, 3)); }))
        << t.screen_text();
    s = t.screen();
    EXPECT_EQ(pad_text(s, top, 3, 0, 8), "   veth1");
    EXPECT_EQ(recv(s, 4), "0.0");
    EXPECT_NE(pad_text(s, top, 4, 64, 7), "0.0");  // eth0's peak stays its own
}
