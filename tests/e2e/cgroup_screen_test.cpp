// The Control Groups panel in a real terminal at 80x24 and 160x50: the
// cgroups busiest first once a second reading gives rates, and the
// container's memory limit on the memory panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "panel_screen.h"

using namespace vrix_test;

namespace {

int row_of(const std::vector<std::string>& s, const std::string& text) {
    for (size_t r = 0; r < s.size(); r++)
        if (s[r].find(text) != std::string::npos) return static_cast<int>(r);
    return -1;
}

// The panel's rows below its title, from its first column on, trailing blanks removed.
std::vector<std::string> panel_rows(const std::vector<std::string>& s, int n) {
    int top = row_of(s, " Control Groups ");
    size_t col = top < 0 ? 0 : s[static_cast<size_t>(top)].find(" Control Groups ");
    std::vector<std::string> v;
    for (int r = top + 1; top >= 0 && r <= top + n && r < static_cast<int>(s.size()); r++) {
        std::string l = s[static_cast<size_t>(r)].substr(col, 78);
        while (!l.empty() && l.back() == ' ') l.pop_back();
        v.push_back(l);
    }
    return v;
}

class CgroupScreen : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(CgroupScreen, BusiestFirstAndTheContainerLimit) {
    auto [cols, rows] = GetParam();
    std::string root = copy_tree("cg-a");
    TmuxRun run = panel_run(root, cols >= 160 ? "am" : "a", rows);
    run.cols = cols;
    Tmux t(run);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Control Groups")) << t.screen_text();
    // The first reading has no rates yet.
    ASSERT_TRUE(t.wait_for("machine.slice")) << t.screen_text();
    EXPECT_EQ(panel_rows(t.screen(), 2)[1],
              "machine.slice           -     -     -    -    500    max    0       -       -");

    std::filesystem::copy(fixture("cg-b") + "/sys", root + "/sys",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    t.type(" ");
    ASSERT_TRUE(t.wait_for("2!")) << t.screen_text();
    auto s = t.screen();
    // The rates are over the seconds between the keys: the names and what
    // is no rate (throttled periods, memory, limit, OOM kills) exactly.
    std::vector<std::string> want = {
        "machine.slice      |    -    500    max    0",
        "<slice/ctr-1.scope |    -    500    512   2!",
        "system.slice       |    -    300    max    0",
        "<.slice/db.service |   75    256    max    0",
        "<lice/sshd.service |    -      8    max    0",
        "user.slice         |    -     64    max    0",
        "<e/user-1000.slice |    -     64   1024    0",
        "docker             |    -     32    max    0",
        "docker/4f2a9c1e    |    -     32    128    0",
    };
    std::vector<std::string> got = panel_rows(s, 11);
    ASSERT_EQ(got.size(), 11u) << t.screen_text();
    EXPECT_EQ(got[0], "Cgroup               CPU%  Usr%  Sys% Thr%  MemMB  Limit  OOM  RdKB/s  WrKB/s");
    for (size_t k = 0; k < want.size(); k++) {
        const std::string& l = got[k + 1];
        EXPECT_EQ(l.substr(0, 19) + "|" + (l.size() > 61 ? l.substr(37, 24) : l), want[k])
            << t.screen_text();
    }
    EXPECT_EQ(got[8].substr(0, 25), "docker                  -") << t.screen_text();  // no rate yet
    if (rows >= 50) {
        EXPECT_EQ(pad_text(s, 1, 1, 1, 77),
                  "               RAM     High      Low     Swap  Container limit = 512 MB");
        // and the header line, wide enough for it
        EXPECT_NE(s[0].find("Container memory limit=512MB"), std::string::npos) << s[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CgroupScreen,
                         testing::Values(std::make_pair(80, 24), std::make_pair(160, 50)));

}  // namespace
