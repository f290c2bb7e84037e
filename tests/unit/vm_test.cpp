// "/proc/vmstat" reading and the VM capture rows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/loop.h"
#include "sections/table.h"
#include "capture/capture.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "helpers.h"
#include "sections/vm.h"

using namespace vrix;
using vrix_test::fixture;
using vrix_test::rows_with;

namespace {

// Runs one lookup on vmstat text held in memory. The text is copied because split_lines takes a
// writable buffer. The added terminator is not counted in the length passed on, and it gives empty
// text a real byte to point at.
long long value(const std::string& text, const char* key) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    std::vector<char*> line;
    int lines = split_lines(buf.data(), text.size(), line);
    return vm_value(line.data(), lines, key);
}

// Handed to start_capture as its setup step. The flag does not stay set by itself: it reads 0
// again once the file has given nothing.
void vm_on() { g.show_vm = 1; }

// The 37 names after the title fix the order of the figures in the rows and in the rrd line, so a
// new column has to be added to all of them at the same place.
const char* const vm_header =
    "VM,Paging and Virtual Memory,nr_dirty,nr_writeback,nr_unstable,nr_page_table_pages,"
    "nr_mapped,nr_slab,pgpgin,pgpgout,pswpin,pswpout,pgfree,pgactivate,pgdeactivate,pgfault,"
    "pgmajfault,pginodesteal,slabs_scanned,kswapd_steal,kswapd_inodesteal,pageoutrun,allocstall,"
    "pgrotated,pgalloc_high,pgalloc_normal,pgalloc_dma,pgrefill_high,pgrefill_normal,"
    "pgrefill_dma,pgsteal_high,pgsteal_normal,pgsteal_dma,pgscan_kswapd_high,"
    "pgscan_kswapd_normal,pgscan_kswapd_dma,pgscan_direct_high,pgscan_direct_normal,"
    "pgscan_direct_dma";

}  // namespace

// nr_dirty is a prefix of nr_dirty_threshold, so matching the start of a line is not enough. A
// missing key gives -1, yet a negative figure such as -12 is passed through as it stands.
TEST(VmValue, KeyMustBeFollowedByABlank) {
    struct Case {
        const char* text;
        const char* key;
        long long want;
    } cases[] = {
        {"nr_dirty_threshold 1218303\nnr_dirty 24438\n", "nr_dirty", 24438},
        {"nr_dirty_threshold 1218303\n", "nr_dirty", -1},
        {"allocstall_normal 9\nallocstall 3\n", "allocstall", 3},
        {"pgpgin 1449653\npgpgout 594632\n", "pgpgout", 594632},
        {"pgpgin -12\n", "pgpgin", -12},
        {"pgpgin 99999999999999\n", "pgpgin", 99999999999999LL},
        {"", "pgpgin", -1},
        // a line that is the key alone has no blank after it; the first of a repeat wins
        {"pgpgin\npgpgin 5\n", "pgpgin", 5},
        {"pgpgin 7\npgpgin 5\n", "pgpgin", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(value(c.text, c.key), c.want) << c.key << " in " << c.text;
}

TEST(VmValue, NotANumberIsReportedAndReadsMinusOne) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(value("pgfault x12\n", "pgfault"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "/proc/vmstat has an unexpected format: >pgfault x12<\n");
}

TEST(ReadVmstat, CurrentKernelPastFourKilobytes) {
    vrix_test::fresh_state(vrix_test::fixture("basic"));
    initial_fill();
    set_root(fixture("vm-current-a"));
    ASSERT_EQ(read_vmstat(), 1);
    EXPECT_EQ(p->vm.nr_dirty, 24438);
    EXPECT_EQ(p->vm.pgrotated, 48806);    // beyond the first 4096 bytes
    EXPECT_EQ(p->vm.nr_unstable, 0);      // the last line
    EXPECT_EQ(p->vm.nr_slab, -1);         // split into two keys by now
    EXPECT_EQ(p->vm.pgsteal_normal, -1);  // zone counters are gone
    EXPECT_EQ(p->vm.allocstall, 3);

    set_root(fixture("vm-old"));
    // vmstat has already been read under the previous root, so open files are closed before the
    // next read. nr_slab going from -1 to 28145 shows that the figures come from the new root.
    proc_close_all();
    ASSERT_EQ(read_vmstat(), 1);
    EXPECT_EQ(p->vm.nr_slab, 28145);
    EXPECT_EQ(p->vm.pgalloc_high, 106288);
    EXPECT_EQ(p->vm.pgrotated, 2);
}

TEST(ReadVmstat, MissingOrEmptyFileStoresNothing) {
    vrix_test::fresh_state(vrix_test::fixture("basic"));
    initial_fill();
    std::string missing = vrix_test::temp_dir();
    std::string empty = vrix_test::temp_dir();
    mkdir((empty + "/proc").c_str(), 0755);
    vrix_test::write_file(empty + "/proc/vmstat", "");
    // The first root has no proc directory at all, the second has a vmstat of zero length; both
    // must end in -1.
    for (const std::string& root : {missing, empty}) {
        set_root(root);
        // A marker figure: finding 42 afterwards proves that a failed read leaves the stored value
        // alone instead of setting it to 0 or -1.
        p->vm.pgpgin = 42;
        EXPECT_EQ(read_vmstat(), -1) << root;
        EXPECT_EQ(p->vm.pgpgin, 42) << root;
    }
}

TEST(VmRows, HeaderOnceThenCountsPerInterval) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("vm-current-a"), vm_on);
    // The first pass is measured against the figures taken at the start. The second reads the same
    // file again, so its counters show no change.
    vrix_test::capture_pass(fixture("vm-current-b"), 4.0);
    vrix_test::capture_pass(fixture("vm-current-b"), 4.0);
    std::vector<std::string> vm = rows_with(out.text(), "VM,");
    ASSERT_EQ(vm.size(), 3u) << out.text();
    EXPECT_EQ(vm[0], vm_header);
    // counts over the interval as they are, not per second
    EXPECT_EQ(vm[1],
              "VM,T0001,24010,0,0,600,3370,-1,500,1200,0,0,40000,300,0,34567,12,0,128,0,0,0,2,7,0,"
              "39000,0,0,0,0,0,0,0,0,0,0,0,0,0");
    // Levels such as nr_dirty repeat their 24010, while counters such as pgpgin drop from 500 to
    // 0. nr_slab is a level, so its absence shows as -1; pgsteal_normal is absent too, but as a
    // counter it shows 0.
    EXPECT_EQ(vm[2],
              "VM,T0002,24010,0,0,600,3370,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"
              "0,0,0,0,0");
    // the header comes right before the first row
    std::vector<std::string> all = vrix_test::lines_of(out.text());
    // Starts at 1 because each match looks at the line before it. The T0001 stamp keeps the search
    // from matching the second row.
    for (size_t i = 1; i < all.size(); i++) {
        if (all[i] == vm[1]) {
            EXPECT_EQ(all[i - 1], vm_header);
        }
    }
}

TEST(VmRows, RrdLinesKeepTheHeader) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("vm-current-a"), [] {
        vm_on();
        g.show_rrd = 1;
    });
    vrix_test::capture_pass(fixture("vm-current-b"), 4.0);
    std::vector<std::string> all = vrix_test::lines_of(out.text());
    // Two lines in all: the update line takes the place of the VM row, and only the header keeps
    // its comma form.
    ASSERT_EQ(all.size(), 2u) << out.text();
    EXPECT_EQ(all[0], vm_header);
    // The stamp is g.timer after the pass, cut to whole seconds.
    EXPECT_EQ(all[1], "rrdtool update vm.rrd " + std::to_string(static_cast<long>(g.timer)) +
                          ":24010:0:0:600:3370:-1:500:1200:0:0:40000:300:0:34567:12:0:128:0:0:0:2:"
                          "7:0:39000:0:0:0:0:0:0:0:0:0:0:0:0:0");
}

TEST(VmRows, NoFileWritesNoFiguresThenStops) {
    // Never read: no header, so no row (zeros would pass for figures).
    {
        vrix_test::CaptureBuffer out;
        std::string empty = vrix_test::temp_dir();
        vrix_test::start_capture(empty, vm_on);
        vrix_test::capture_pass(empty, 2.0);
        vrix_test::capture_pass(empty, 2.0);
        // The prefix has no comma here, so a header would be caught as well as a row.
        EXPECT_TRUE(rows_with(out.text(), "VM").empty()) << out.text();
        EXPECT_EQ(g.show_vm, 0);
    }
    // Gone after its header: one row of empty fields, then none.
    {
        vrix_test::CaptureBuffer out;
        std::string empty = vrix_test::temp_dir();
        vrix_test::start_capture(fixture("vm-current-a"), vm_on);
        vrix_test::capture_pass(fixture("vm-current-b"), 2.0);
        vrix_test::capture_pass(empty, 2.0);
        vrix_test::capture_pass(empty, 2.0);
        // The longer prefix leaves out the header, so index 0 is the T0001 row with figures and
        // index 1 the first pass without a file.
        std::vector<std::string> vm = rows_with(out.text(), "VM,T");
        ASSERT_EQ(vm.size(), 2u) << out.text();
        // One comma stands before each of the 37 figures, so the row keeps its full width with
        // every field empty.
        EXPECT_EQ(vm[1], "VM,T0002" + std::string(37, ','));
        EXPECT_EQ(g.show_vm, 0);
        EXPECT_TRUE(vrix_test::row_faults(out.text()).empty());
    }
}
