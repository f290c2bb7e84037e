// "/proc/ppc64/lparcfg" keys, the LPAR record and the physical CPU figures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "app/loop.h"
#include "capture/capture.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "helpers.h"
#include "offscreen.h"
#include "screen/screen.h"
#include "sections/lpar.h"

using namespace vrix;

namespace {

void load(const std::string& text) { lpar_load_text(text.data(), text.size()); }

std::string lparcfg_of(const char* tree) {
    return vrix_test::read_file(vrix_test::fixture(tree) + "/proc/ppc64/lparcfg");
}

}  // namespace

TEST(LparKeys, WholeKeysOnly) {
    reset_state();
    // The kernel prints the longer keys first.
    load("lparcfg 1.9\n"
         "unallocated_capacity_weight=40\n"
         "unallocated_capacity=25\n"
         "MinEntCapPerVP=5\n"
         "MinEntCap=10\n"
         "purr\n"
         "pool_idle_time=\n"
         "capped=0\n"
         "backing_memory=8589934592 bytes\n"
         "entitled_memory_loan_request=-8192");  // no newline at the end
    struct Case {
        const char* key;
        long long want;
    } cases[] = {
        {"unallocated_capacity", 25},
        {"unallocated_capacity_weight", 40},
        {"MinEntCap", 10},
        {"MinEntCapPerVP", 5},
        {"capped", 0},
        {"backing_memory", 8589934592LL},
        {"entitled_memory_loan_request", -8192},
        {"unallocated", -999},  // part of a key is no key
        {"shared_processor_mode", -999},
        {"purr", -2},            // no "="
        {"pool_idle_time", -1},  // no number
    };
    for (const auto& c : cases) EXPECT_EQ(read_longlong(c.key), c.want) << c.key;
    EXPECT_STREQ(locate("lparcfg"), "lparcfg 1.9");
    EXPECT_STREQ(locate("MinEntCap"), "MinEntCap=10");
    EXPECT_STREQ(locate("nothing"), "");
}

TEST(LparKeys, OutOfRangeNumbersHeldAtTheLimits) {
    reset_state();
    load("purr=9223372036854775807\n"
         "pool_idle_time=9223372036854775808\n"
         "cmo_faults=-9223372036854775809\n"
         "backing_memory=  99999999999999999999999 bytes\n"
         "capped=+12\n"
         "cmo_page_size=-\n"
         "DesMem=   \n");
    struct Case {
        const char* key;
        long long want;
    } cases[] = {
        {"purr", 9223372036854775807LL},
        {"pool_idle_time", 9223372036854775807LL},
        {"cmo_faults", -9223372036854775807LL - 1},
        {"backing_memory", 9223372036854775807LL},
        {"capped", 12},
        {"cmo_page_size", -1},
        {"DesMem", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(read_longlong(c.key), c.want) << c.key;
}

TEST(LparKeys, EachTextFindsItsOwnLines) {
    reset_state();
    load("capped=1\npurr=5\ncapped=2\n");
    EXPECT_STREQ(locate("capped"), "capped=1");  // the first of a repeated key
    load("purr=6\nshared_processor_mode=1\n");
    EXPECT_STREQ(locate("capped"), "");
    EXPECT_STREQ(locate("purr"), "purr=6");
    EXPECT_STREQ(locate("shared_processor_mode"), "shared_processor_mode=1");
    // Not a word: compared as the line's start, as before.
    EXPECT_STREQ(locate("purr=6"), "purr=6");
    EXPECT_STREQ(locate("purr="), "");
}

TEST(LparRecord, SharedPartitionInKernelOrder) {
    reset_state();
    std::string a = lparcfg_of("lpar-shared-a");
    ASSERT_GT(vrix_test::lines_of(a).size(), 49u);  // the late keys come after line 49
    load(a);
    parse_lparcfg(8);
    const lparcfg_rec& r = lparcfg;
    EXPECT_STREQ(r.version_string, "1.9");
    EXPECT_STREQ(r.serial_number, "IBM,0221ABCDE");
    EXPECT_STREQ(r.system_type, "IBM,8286-42A");
    EXPECT_EQ(r.partition_id, 7);
    EXPECT_EQ(r.MinEntCap, 10);
    EXPECT_EQ(r.MinEntCapPerVP, 5);
    EXPECT_EQ(r.unallocated_capacity_weight, 40);
    EXPECT_EQ(r.unallocated_capacity, 25);
    EXPECT_EQ(r.DisWheRotPer, 5120000);
    EXPECT_EQ(r.MinMem, 2048);
    EXPECT_EQ(r.DesMem, 8192);
    EXPECT_EQ(r.pool_capacity, 1600);
    EXPECT_EQ(r.partition_active_processors, 2);
    EXPECT_EQ(r.partition_potential_processors, 4);
    EXPECT_EQ(r.shared_processor_mode, 1);
    EXPECT_EQ(r.smt_mode, 4);
    EXPECT_EQ(r.purr, 3000000000000LL);
    EXPECT_EQ(r.purr_diff, 3000000000000LL);  // the first reading counts from zero
    EXPECT_EQ(r.cmo_enabled, 1);
    EXPECT_EQ(r.entitled_memory_weight, 128);
    EXPECT_EQ(r.cmo_faults, 1234);
    EXPECT_EQ(r.backing_memory, 8589934592L);
    EXPECT_EQ(r.entitled_memory_pool_size, 17179869184L);
    EXPECT_EQ(r.entitled_memory_loan_request, -8192);

    load(lparcfg_of("lpar-shared-b"));
    parse_lparcfg(8);
    EXPECT_EQ(r.purr_saved, 3000000000000LL);
    EXPECT_EQ(r.purr_diff, 1024000000);
    EXPECT_EQ(r.pool_idle_diff, 2048000000);
    EXPECT_EQ(r.cmo_faults_diff, 66);
    EXPECT_EQ(r.cmo_fault_time_usec_diff, 1000);
}

TEST(LparRecord, DedicatedPartitionHasNoCounters) {
    reset_state();
    load(lparcfg_of("lpar-dedicated"));
    parse_lparcfg(4);
    EXPECT_EQ(lparcfg.shared_processor_mode, 0);
    EXPECT_EQ(lparcfg.smt_mode, 1);
    EXPECT_EQ(lparcfg.purr, -999);
    EXPECT_EQ(lparcfg.pool_idle_time, -999);
    EXPECT_EQ(lparcfg.cmo_enabled, 0);  // no key
    EXPECT_EQ(lparcfg.capped, -999);
}

TEST(LparRecord, SmtMode) {
    struct Case {
        int cpus;
        const char* active;
        int want;
    } cases[] = {
        {8, "partition_active_processors=4\n", 2},
        {4, "partition_active_processors=4\n", 1},
        {64, "partition_active_processors=8\n", 8},
        {8, "", 0},                                // key missing (-999)
        {8, "partition_active_processors=0\n", 0}, // never a division by zero
    };
    for (const auto& c : cases) {
        reset_state();
        load(std::string("lparcfg 1.9\n") + c.active);
        parse_lparcfg(c.cpus);
        EXPECT_EQ(lparcfg.smt_mode, c.want) << c.cpus << " " << c.active;
    }
}

TEST(LparPhysical, FromPurrTimebaseAndElapsed) {
    reset_state();
    set_root(vrix_test::fixture("lpar-shared-a"));
    timebase_lookup();  // "timebase", a tab, a colon
    EXPECT_EQ(lparcfg.timebase, 512000000);
    g.elapsed = 4.0;
    double v = 0;
    ASSERT_TRUE(lpar_phys(1024000000, v));
    EXPECT_DOUBLE_EQ(v, 0.5);
    lparcfg.timebase = 123;
    timebase_lookup();  // looked up once per run
    EXPECT_EQ(lparcfg.timebase, 123);

    g.elapsed = 0;
    EXPECT_FALSE(lpar_phys(1024000000, v));

    // No "timebase" line: 0, and no figure.
    reset_state();
    std::string root = vrix_test::temp_dir();
    ASSERT_EQ(mkdir((root + "/proc").c_str(), 0755), 0);
    vrix_test::write_file(root + "/proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\n");
    set_root(root);
    timebase_lookup();
    EXPECT_EQ(lparcfg.timebase, 0);
    g.elapsed = 4.0;
    EXPECT_FALSE(lpar_phys(1024000000, v));
}

TEST(LparRead, MissingFileReportedOnce) {
    reset_state();
    set_root(vrix_test::fixture("basic"));
    EXPECT_EQ(proc_lparcfg(), 0);
    EXPECT_STREQ(errorstr, "failed to open - /proc/ppc64/lparcfg");
    errorstr[0] = '\0';
    EXPECT_EQ(proc_lparcfg(), 0);
    EXPECT_STREQ(errorstr, "");

    reset_state();
    set_root(vrix_test::fixture("lpar-shared-a"));
    g.cpus = 8;
    EXPECT_EQ(proc_lparcfg(), 1);
    EXPECT_EQ(lparcfg.smt_mode, 4);
    lparcfg.purr = 0;
    EXPECT_EQ(proc_lparcfg(), 1);  // read once per pass
    EXPECT_EQ(lparcfg.purr, 0);
}

TEST(LparPanel, PhysicalCpuRowOverPasses) {
    vrix_test::OffScreen screen;
    ASSERT_TRUE(screen.ok());
    reset_state();
    g.cursed = 1;
    g.cpus = 8;
    padlpar = newpad(11, 150);
    struct Pass {
        const char* tree;
        std::string row9;
    } passes[] = {
        {"lpar-shared-a", "Please wait gathering data"},  // the first figure is hidden
        // 1024 million purr ticks at 512 million a second over 4 seconds; the pool
        // idle time moved twice as far.
        {"lpar-shared-b", "Physical CPU use=   0.500    PoolIdleTime=    1.00    [timebase=512000000]"},
        // No purr ticks: the message, with nothing left of the longer row before it.
        {"lpar-shared-b", "lparcfg: purr field always zero, upgrade to SLES9+sp1 or RHEL4+u1"},
    };
    for (const auto& ps : passes) {
        set_root(vrix_test::fixture(ps.tree));
        g.elapsed = 4.0;
        g.x = 1;
        lpar_section.read();
        lpar_section.derive();
        lpar_section.draw();
        EXPECT_EQ(vrix_test::cells(padlpar, 9), ps.row9) << ps.tree;
        switcher();
    }
    EXPECT_EQ(vrix_test::cells(padlpar, 2), "Flags:      Shared-CPU=true   Capped=false   SMT-mode=SMT-4");
    delwin(padlpar);
    padlpar = nullptr;
}
