// The long-term graph's ring of samples, its cell rule and its average.
#include <gtest/gtest.h>

#include <string>

#include "core/state.h"
#include "sections/longterm.h"

using namespace vrix;

TEST(LongtermCells, HalfCoveredCellsAreFilled) {
    std::string col;
    for (int j = 0; j < 20; j++) col += snap_cell({33, 12, 5, 50}, j);
    EXPECT_EQ(col, "UUUUUUUssw          ");  // bottom to top

    struct Case {
        cpu_snap_rec s;
        int j;
        char want;
    } cases[] = {
        {{2.5, 0, 0, 97.5}, 0, ' '},   // exactly half a cell is not enough
        {{2.6, 0, 0, 97.4}, 0, 'U'},
        {{0, 0, 0, 100}, 0, ' '},      // idle is not drawn
        {{100, 0, 0, 0}, 19, 'U'},
        {{0, 97.6, 0, 2.4}, 19, 's'},
        {{0, 0, 97.4, 2.6}, 19, ' '},
    };
    for (const auto& c : cases) EXPECT_EQ(snap_cell(c.s, c.j), c.want) << c.s.user << " " << c.j;
}

TEST(LongtermRing, WrapsAfter72) {
    reset_state();
    for (int k = 1; k <= 73; k++) plot_save(k, 0, 0, 100 - k);
    EXPECT_EQ(next_cpu_snap, 1);
    EXPECT_EQ(cpu_snap_all, 1);
    EXPECT_DOUBLE_EQ(cpu_snap[0].user, 73);
    EXPECT_DOUBLE_EQ(cpu_snap[1].user, 2);
    snap_clear();
    EXPECT_EQ(next_cpu_snap, 0);
    EXPECT_EQ(cpu_snap_all, 0);
    EXPECT_DOUBLE_EQ(cpu_snap[0].user, 0);
    EXPECT_EQ(snap_average(), 0);
}

TEST(LongtermRing, AverageTruncatesEachStep) {
    reset_state();
    plot_save(10.6, 0.3, 0, 89.1);
    plot_save(20.9, 0.4, 0, 78.7);
    EXPECT_EQ(snap_average(), 15);  // trunc(0 + 10.9) = 10, trunc(10 + 21.3) = 31, 31 / 2
    for (int k = 0; k < 72; k++) plot_save(50, 10, 5, 35);
    EXPECT_EQ(snap_average(), 60);  // all 72 slots
}
