// "/proc/meminfo" reading, and the MEM, MEMAMS and HUGEPAGES capture rows.
#include <gtest/gtest.h>
#include <ncurses.h>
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
#include "offscreen.h"
#include "screen/screen.h"
#include "sections/lpar.h"
#include "sections/mem.h"

using namespace vrix;
using vrix_test::fixture;
using vrix_test::rows_with;

namespace {

long long search(const std::string& text, const char* key) {
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    std::vector<char*> line;
    int lines = split_lines(buf.data(), text.size(), line);
    return mem_search(line.data(), lines, key);
}

void memory_on() {
    g.show_memory = 1;
    g.show_large = 1;
}

const char* const mem_header =
    "MEM,Memory MB testhost,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,"
    "swapfree,memshared,cached,active,bigfree,buffers,swapcached,inactive";

}  // namespace

TEST(MemSearch, FirstLineBeginningWithTheKeyWins) {
    struct Case {
        const char* text;
        const char* key;
        long long want;
    } cases[] = {
        // "SwapCached" does not begin with "Cached"
        {"SwapCached:      77 kB\nCached:   429724 kB\n", "Cached", 429724},
        {"Cached:   429724 kB\nSwapCached:      77 kB\n", "SwapCached", 77},
        // the kernel prints the plain Active line ahead of the bracketed ones
        {"Active:   210688 kB\nActive(anon):  160 kB\n", "Active", 210688},
        // the character after the key is not looked at: an earlier suffixed line wins
        {"Active(anon):  160 kB\nActive:   210688 kB\n", "Active", 0},
        {"HugePages_Total:      64\nHugePages_Free:       16\n", "HugePages_Free", 16},
        {"MemTotal:  9876 kB\n", "MemTotal", 9876},
        {"MemTotal:  9876 kB\n", "MemShared", -1},
        // the first of a repeated key; a line without a colon still begins with the key
        {"MemFree:  1 kB\nMemFree:  2 kB\n", "MemFree", 1},
        {"Cached\nCached:   429724 kB\n", "Cached", 0},
        {"Dirty:   5 kB\nDirtyPages:  9 kB\n", "Dirty", 5},
        {"DirtyPages:  9 kB\nDirty:   5 kB\n", "Dirty", 9},
        {"", "MemTotal", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(search(c.text, c.key), c.want) << c.key << " in " << c.text;
}

TEST(ProcMem, OldKernelHasHighAndLowCurrentOneHasNot) {
    vrix_test::fresh_state(vrix_test::fixture("basic"));
    initial_fill();
    set_root(fixture("mem-old"));
    proc_mem();
    EXPECT_EQ(p->mem.hightotal, 131008);
    EXPECT_EQ(p->mem.lowfree, 212200);
    EXPECT_EQ(p->mem.hugetotal, -1);
    EXPECT_EQ(p->mem.pagetables, 2252);

    set_root(fixture("mem-current-b"));
    proc_mem();
    EXPECT_EQ(p->mem.memtotal, 24680644);
    EXPECT_EQ(p->mem.hightotal, -1);
    EXPECT_EQ(p->mem.lowfree, -1);
    EXPECT_EQ(p->mem.memshared, -1);
    EXPECT_EQ(p->mem.hugetotal, 64);
    EXPECT_EQ(p->mem.hugefree, 16);
    EXPECT_EQ(p->mem.hugesize, 2048);
    EXPECT_EQ(p->mem.committed_as, 668248);
}

TEST(ProcMem, NoFileGivesMinusOneEverywhere) {
    vrix_test::fresh_state(vrix_test::fixture("basic"));
    initial_fill();
    set_root(vrix_test::temp_dir());
    proc_mem();
    EXPECT_EQ(p->mem.memtotal, -1);
    EXPECT_EQ(p->mem.cached, -1);
    EXPECT_EQ(p->mem.hugesize, -1);
}

TEST(MemRows, TwoReadingsWithHugePagesAppearingInTheSecond) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("mem-current-a"), memory_on);
    mem_header_rows();
    vrix_test::capture_pass(fixture("mem-current-a"), 2.0);
    vrix_test::capture_pass(fixture("mem-current-b"), 2.0);
    std::string text = out.text();
    std::vector<std::string> mem = rows_with(text, "MEM");
    ASSERT_EQ(mem.size(), 3u) << text;
    EXPECT_EQ(mem[0], mem_header);
    EXPECT_EQ(mem[1],
              "MEM,T0001,24102.2,-0.0,-0.0,0.0,22992.9,-0.0,-0.0,0.0,-0.0,419.7,205.8,-1.0,2.3,0.0,"
              "695.8");
    EXPECT_EQ(mem[2],
              "MEM,T0002,24102.2,-0.0,-0.0,4096.0,22864.9,-0.0,-0.0,4096.0,-0.0,419.7,205.8,-1.0,"
              "2.3,0.0,695.8");
    // the lazy header sits right before the first row, after the T0002 MEM row
    std::vector<std::string> all = vrix_test::lines_of(text);
    std::vector<std::string> tail(all.end() - 2, all.end());
    EXPECT_EQ(tail[0], "HUGEPAGES,Huge Page Use testhost,HugeTotal,HugeFree,HugeSizeMB");
    EXPECT_EQ(tail[1], "HUGEPAGES,T0002,64,16,2.0");
    EXPECT_EQ(rows_with(text, "HUGEPAGES").size(), 2u);
    EXPECT_TRUE(rows_with(text, "MEMAMS").empty());

    vrix_test::capture_pass(fixture("mem-current-b"), 2.0);
    std::vector<std::string> huge = rows_with(out.text(), "HUGEPAGES");
    ASSERT_EQ(huge.size(), 3u);
    EXPECT_EQ(huge[2], "HUGEPAGES,T0003,64,16,2.0");
}

TEST(MemRows, OldKernelRowCarriesHighAndLow) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("mem-old"), memory_on);
    vrix_test::capture_pass(fixture("mem-old"), 2.0);
    std::string text = out.text();
    EXPECT_EQ(rows_with(text, "MEM,"),
              std::vector<std::string>{"MEM,T0001,1010.2,127.9,882.3,2048.0,207.5,0.2,207.2,2048.0,"
                                       "-0.0,548.9,483.6,-1.0,95.9,0.0,222.8"});
    EXPECT_TRUE(rows_with(text, "HUGEPAGES").empty());
}

TEST(MemRows, RrdLinesAndPlainHugePages) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("ams-a"), [] {
        memory_on();
        g.show_rrd = 1;
    });
    mem_header_rows();
    out.clear();
    vrix_test::capture_pass(fixture("mem-current-b"), 2.0);
    std::string t = std::to_string(static_cast<long>(g.timer));
    std::vector<std::string> all = vrix_test::lines_of(out.text());
    ASSERT_EQ(all.size(), 3u) << out.text();
    EXPECT_EQ(all[0], "rrdtool update mem.rrd " + t +
                          ":24102.2:-0.0:-0.0:4096.0:22864.9:-0.0:-0.0:4096.0:-0.0:419.7:205.8:-1.0:"
                          "2.3:0.0:695.8");
    EXPECT_EQ(all[1], "HUGEPAGES,Huge Page Use testhost,HugeTotal,HugeFree,HugeSizeMB");
    EXPECT_EQ(all[2], "HUGEPAGES," + t + ",64,16,2.0");
}

TEST(MemAms, HeaderAtStartRowsOnlyWhileActive) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("ams-a"), memory_on);
    mem_header_rows();  // reads the LPAR data, which the first pass then uses
    vrix_test::capture_pass(fixture("ams-a"), 2.0);
    vrix_test::capture_pass(fixture("ams-b"), 2.0);
    vrix_test::capture_pass(fixture("ams-off"), 2.0);
    std::vector<std::string> ams = rows_with(out.text(), "MEMAMS");
    ASSERT_EQ(ams.size(), 3u) << out.text();
    EXPECT_EQ(ams[0],
              "MEMAMS,AMS testhost,Poolid,Weight,Hypervisor-Page-in/s,HypervisorTime(seconds),"
              "not_available_1,not_available_2,not_available_3,Physical-Memory(MB),Page-Size(KB),"
              "Pool-Size(MB),Loan-Request(KB)");
    EXPECT_EQ(ams[1], "MEMAMS,T0001,3,128,0.0,0.000,0,0,0,8192.0,4,16384,-8");
    // 400 page-ins and 2 s of page-in time over 2 s
    EXPECT_EQ(ams[2], "MEMAMS,T0002,3,128,200.0,1.000,0,0,0,8192.0,4,16384,-8");
    EXPECT_EQ(rows_with(out.text(), "MEM,T").size(), 3u);
}

TEST(MemAms, ActiveOnlyAfterStartGivesRowsWithoutHeader) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("ams-off"), memory_on);
    mem_header_rows();
    vrix_test::capture_pass(fixture("ams-off"), 2.0);
    vrix_test::capture_pass(fixture("ams-b"), 2.0);
    std::vector<std::string> ams = rows_with(out.text(), "MEMAMS");
    ASSERT_EQ(ams.size(), 1u) << out.text();
    EXPECT_EQ(ams[0].rfind("MEMAMS,T0002,3,128,", 0), 0u) << ams[0];
}

TEST(MemAms, NoRowsInRrdMode) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("ams-a"), [] {
        memory_on();
        g.show_rrd = 1;
    });
    mem_header_rows();
    vrix_test::capture_pass(fixture("ams-b"), 2.0);
    std::vector<std::string> ams = rows_with(out.text(), "MEMAMS");
    ASSERT_EQ(ams.size(), 1u) << out.text();  // the header only
    EXPECT_EQ(ams[0].rfind("MEMAMS,AMS testhost,", 0), 0u);
}

TEST(MemPanel, FreePercentOfNothingIsZero) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    struct Case {
        const char* meminfo;
        const char* want;
    } cases[] = {
        {"MemTotal: 0 kB\nMemFree: 5 kB\n", "Free Percent     0.0%"},
        {"MemTotal: 0 kB\nMemFree: 0 kB\n", "Free Percent     0.0%"},
        {"MemTotal: 1000 kB\nMemFree: 0 kB\n", "Free Percent     0.0%"},
        {"MemTotal: 1000 kB\nMemFree: 250 kB\n", "Free Percent    25.0%"},
    };
    for (const Case& c : cases) {
        std::string root = vrix_test::temp_dir();
        mkdir((root + "/proc").c_str(), 0755);
        vrix_test::write_file(root + "/proc/meminfo", c.meminfo);
        reset_state();
        g.cursed = 1;
        g.welcome = 0;
        g.show_memory = 1;
        set_root(root);
        initial_fill();
        g.loop = 0;
        padmem = newpad(12, 150);
        vrix_test::capture_pass(root, 2.0);
        EXPECT_EQ(vrix_test::cells(padmem, 4, 1, 21), c.want) << c.meminfo;
        delwin(padmem);
        padmem = nullptr;
    }
}

TEST(MemRows, ExtremeCountersGiveRowsWithoutOverflow) {
    vrix_test::CaptureBuffer out;
    vrix_test::start_capture(fixture("counters-extreme-a"), [] {
        memory_on();
        g.show_vm = 1;
    });
    mem_header_rows();
    vrix_test::capture_pass(fixture("counters-extreme-a"), 2.0);
    vrix_test::capture_pass(fixture("counters-extreme-b"), 2.0);
    std::string text = out.text();
    // used pages wrap as the counters do
    EXPECT_EQ(rows_with(text, "HUGEPAGES,T"),
              (std::vector<std::string>{
                  "HUGEPAGES,T0001,9223372036854775807,-9223372036854775808,9007199254740992.0",
                  "HUGEPAGES,T0002,1,-9223372036854775808,-9007199254740992.0"}));
    std::vector<std::string> vm = rows_with(text, "VM,T");
    ASSERT_EQ(vm.size(), 2u) << text;
    std::string zones;
    for (int i = 0; i < 15; i++) zones += ",0";
    // levels as they are; differences wrap, a counter that went down shows negative
    EXPECT_EQ(vm[1],
              "VM,T0002,-9223372036854775808,-1,-1,-1,9223372036854775807,-1,-1,1,"
              "-9223372036854775808,0,0,0,0,1,0,0,0,0,0,0,9223372036854775795,0" + zones);
    EXPECT_EQ(rows_with(text, "MEM,T0001"),
              std::vector<std::string>{
                  "MEM,T0001,0.0,0.0,-0.0,-0.0,9007199254740992.0,0.0,-0.0,9007199254740992.0,"
                  "-0.0,9007199254740992.0,-0.0,-1.0,-9007199254740992.0,-0.0,-0.0"});
}
