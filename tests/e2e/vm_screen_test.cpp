// The Virtual-Memory panel in a real terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_screen.h"

using namespace vrix_test;

// The panel has one reading at first and nothing to subtract it from, so it must show the wait
// message; a second reading, forced by a key, then turns it into figures.
TEST(VmScreen, WaitMessageThenCountsPerInterval) {
    std::string root = copy_tree("vm-current-a");
    Tmux t(panel_run(root, "V"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Please wait - collecting data")) << t.screen_text();
    auto s = t.screen();
    // The last argument is a width: the title with its blanks and dash fills exactly 17 columns.
    // Trailing blanks are dropped, so an empty row 1 compares equal to "".
    EXPECT_EQ(pad_text(s, 1, 0, 0, 17), " Virtual-Memory -");
    EXPECT_EQ(pad_text(s, 1, 2, 2, 76), "Please wait - collecting data");
    EXPECT_EQ(pad_text(s, 1, 1, 0, 78), "");

    // The new counters must be in place before the key is typed, or the pass it starts would read
    // the old ones again.
    take_file(root, "vm-current-b", "vmstat");
    t.type(" ");
    ASSERT_TRUE(t.wait_for("pgpgin")) << t.screen_text();
    s = t.screen();
    const char* const want[] = {
        "nr_dirty    =    24010 pgpgin      =     500                High Normal    DMA",
        "nr_writeback=        0 pgpgout     =    1200  alloc            0  39000      0",
        "nr_unstable =        0 pgpswpin    =       0  refill           0      0      0",
        "nr_table_pgs=      600 pgpswpout   =       0  steal            0      0      0",
        "nr_mapped   =     3370 pgfree      =   40000  scan_kswapd      0      0      0",
        "nr_slab     =       -1 pgactivate  =     300  scan_direct      0      0      0",
        "                       pgdeactivate=       0",
        "allocstall  =        2 pgfault     =   34567  kswapd_steal     =      0",
        "pageoutrun  =        0 pgmajfault  =      12  kswapd_inodesteal=      0",
        "slabs_scanned=     128 pgrotated   =       7  pginodesteal     =      0",
    };
    // Row 0 is the title, so panel row r is checked against want[r - 1]; the bound 10 must stay
    // equal to the number of strings.
    for (int r = 1; r <= 10; r++) EXPECT_EQ(pad_text(s, 1, r, 0, 78), want[r - 1]) << "row " << r;
}

// The empty root has no vmstat, so the notice must come without any key being typed.
TEST(VmScreen, NoFileSaysNotSupported) {
    std::string root = temp_dir();
    Tmux t(panel_run(root, "V"));
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_for("Virtual Memory stats not supported with this kernel")) << t.screen_text();
    auto s = t.screen();
    EXPECT_EQ(pad_text(s, 1, 3, 2, 76), "/proc/vmstat only seems to appear in 2.6 onwards");
}
