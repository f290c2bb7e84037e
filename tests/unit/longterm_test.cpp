// The long-term graph's ring of samples, its cell rule and its average.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/loop.h"
#include "model/state.h"
#include "offscreen.h"
#include "sections/longterm.h"

using namespace vrix;

// Tests the graph from the inside out: the character chosen for a single cell, the ring that
// plot_save fills and snap_average reads, and the panel that plot_snap draws from both. The ring
// is shared state, so each test that uses it begins with reset_state. Infinite, NaN and huge
// figures go through the first two stages, which must still give a character or an int.
TEST(LongtermCells, HalfCoveredCellsAreFilled) {
    std::string col;
    // Each of the 20 cells stands for 5 %, and the bands are stacked. User 33 covers 3 of the 5
    // points of cell 6 (30 to 35), so that is the seventh U; system ends at 45 and wait at 50.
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
        // figures of a wild tick jump
        {{std::numeric_limits<double>::quiet_NaN(), 0, 0, 0}, 0, ' '},
        {{std::numeric_limits<double>::infinity(), 0, 0, 0}, 19, 'U'},
        {{1e30, -1e30, 0, 0}, 19, 'U'},
        {{-1e30, 0, 2e30, 0}, 19, 'w'},
    };
    for (const auto& c : cases) EXPECT_EQ(snap_cell(c.s, c.j), c.want) << c.s.user << " " << c.j;
}

TEST(LongtermRing, WrapsAfter72) {
    reset_state();
    // Sample 73 wraps round and replaces sample 1 in slot 0, while slot 1 still holds sample 2.
    for (int k = 1; k <= 73; k++) plot_save(k, 0, 0, 100 - k);
    EXPECT_EQ(snaps().next, 1);
    EXPECT_EQ(snaps().all, 1);
    EXPECT_DOUBLE_EQ(snaps().snap[0].user, 73);
    EXPECT_DOUBLE_EQ(snaps().snap[1].user, 2);
    snap_clear();
    EXPECT_EQ(snaps().next, 0);
    EXPECT_EQ(snaps().all, 0);
    EXPECT_DOUBLE_EQ(snaps().snap[0].user, 0);
    EXPECT_EQ(snap_average(), 0);
}

TEST(LongtermRing, AverageTruncatesEachStep) {
    reset_state();
    plot_save(10.6, 0.3, 0, 89.1);
    plot_save(20.9, 0.4, 0, 78.7);
    EXPECT_EQ(snap_average(), 15);  // trunc(0 + 10.9) = 10, trunc(10 + 21.3) = 31, 31 / 2
    // 72 new samples overwrite both earlier ones. Only user and system count, 50 + 10; wait is
    // left out.
    for (int k = 0; k < 72; k++) plot_save(50, 10, 5, 35);
    EXPECT_EQ(snap_average(), 60);  // all 72 slots
}

TEST(LongtermRing, AverageOfWildSamplesStaysAnInt) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The running total is held within int at each step: 1.1e11 stops at INT_MAX, the plain 60
    // cannot raise it, and two samples give INT_MAX / 2. A NaN step counts as 0 but still as a
    // sample, so NaN and 40 average to 20.
    struct Case {
        std::vector<std::pair<double, double>> samples;  // user, kernel
        int want;
    } cases[] = {
        {{{1e30, 0}, {1e30, 0}}, INT_MAX / 2},
        {{{-1e30, 0}}, INT_MIN},
        {{{2.1e11, -1e11}, {50, 10}}, INT_MAX / 2},  // a tick jump, then a plain sample
        {{{inf, 0}}, INT_MAX},
        {{{inf, -inf}}, 0},
        {{{nan, 0}}, 0},
        {{{nan, 0}, {40, 0}}, 20},
    };
    for (const auto& c : cases) {
        reset_state();
        for (const auto& [user, kernel] : c.samples) plot_save(user, kernel, 0, 0);
        EXPECT_EQ(snap_average(), c.want) << c.samples[0].first << " " << c.samples[0].second;
    }
}

TEST(LongtermPanel, ColumnsCursorAverageAndReferenceLine) {
    // Has to come before newpad, which needs curses to be running.
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    reset_state();
    g.cursed = 1;
    WINDOW* pad = newpad(22, 150);
    plot_save(33, 12, 5, 50);
    plot_save(60, 0, 0, 40);  // average trunc(45 + 60) / 2 = 52: the "+" on row 21 - 10
    // 90 % is 18 cells of 5 % up from the axis on row 21, hence row 3.
    g.dotline = 9;
    plot_snap(pad, snap_figures());
    using vrix_test::cells;
    using vrix_test::pair_at;
    EXPECT_EQ(cells(pad, 0),
              " CPU +-------------------------------------------------------------------------+");
    EXPECT_EQ(cells(pad, 1, 0, 6), "100%-|");
    EXPECT_EQ(cells(pad, 11, 0, 6), " 50%-|");
    EXPECT_EQ(cells(pad, 20, 0, 6), "  5%-|");
    // The words in colour, the dashes that cover their "%" signs without.
    EXPECT_EQ(cells(pad, 21),
              "     +--------------------User---------System---------Wait---------------------+");
    struct Cell {
        int col, pair;
    } axis[] = {{25, 0}, {26, 2}, {29, 2}, {30, 0}, {38, 0}, {39, 1}, {44, 1},
                {45, 0}, {53, 0}, {54, 4}, {57, 4}, {58, 0}, {79, 0}};
    // The columns lie on both sides of each word's edges, so a colour that starts or stops one
    // cell off is caught.
    for (const auto& a : axis) EXPECT_EQ(pair_at(pad, 21, a.col), a.pair) << a.col;

    auto column = [pad](int col) {  // rows 20 up to 1
        std::string s;
        // mvwinch returns the character together with its attributes; the mask leaves the
        // character.
        for (int r = 20; r >= 1; r--) s += static_cast<char>(mvwinch(pad, r, col) & A_CHARTEXT);
        return s;
    };
    // Row 3 carries the 90 % line.
    EXPECT_EQ(column(6), "UUUUUUUssw       +  ");
    EXPECT_EQ(column(7), "UUUUUUUUUUUU     +  ");
    EXPECT_EQ(column(8), "|||||||||+|||||||+||");  // the cursor on the next slot, the average on it
    // Cell j is on row 20 - j, so these three rows hold a U, an s and a w of the first sample.
    EXPECT_EQ(pair_at(pad, 20, 6), 9);
    EXPECT_EQ(pair_at(pad, 13, 6), 8);
    EXPECT_EQ(pair_at(pad, 11, 6), 10);
    EXPECT_EQ(cells(pad, 3, 6, 72), std::string(72, '+'));
    EXPECT_EQ(g.dotline, 0);

    plot_snap(pad, snap_figures());  // the reference line lasts one drawing
    // Only the cursor bar in the third column is left, as both samples end well below this row.
    EXPECT_EQ(cells(pad, 3, 6, 72), "  |");
    delwin(pad);
}
