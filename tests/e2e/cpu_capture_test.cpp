// Capture rows of the CPU, LPAR and kernel sections over pairs of fixture readings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "model/state.h"
#include "helpers.h"
#include "sections/cpu.h"
#include "sections/kernel.h"
#include "sections/lpar.h"
#include "sections/table.h"

using namespace vrix_test;

namespace {

// The clock is fixed in these tests, so the snapshot number is the only part of a time row that
// changes.
const char* const zzzz = "ZZZZ,T%04d,14:05:33,21-DEC-2026\n";

std::string zz(int loop) {
    char buf[64];
    snprintf(buf, sizeof buf, zzzz, loop);
    return buf;
}

// Clears the buffer first, so the result holds the rows of this pass alone. Deltas run from the
// reading before it, either that of start_capture or the last pass, and rates are divided by
// `elapsed` seconds.
std::string pass(CaptureBuffer& out, const char* tree, double elapsed = 2.0) {
    out.clear();
    capture_pass(fixture(tree), elapsed);
    return out.text();
}

// As pass(), but for a tree the test built itself, given by its full path.
std::string pass_over(CaptureBuffer& out, const std::string& root, double elapsed = 2.0) {
    out.clear();
    capture_pass(root, elapsed);
    return out.text();
}

}  // namespace

TEST(CpuCapture, RowsAndCpuCountChanges) {
    CaptureBuffer out;
    // The start reading has two CPUs, which is the count that the next pass is compared with.
    start_capture(fixture("cpu-offline"), [] { vrix::g.show_smp = 1; });
    vrix::cpu_header_rows();
    EXPECT_EQ(out.text(),
              "CPU001,CPU 1 testhost,User%,Sys%,Wait%,Idle%\n"
              "CPU002,CPU 2 testhost,User%,Sys%,Wait%,Idle%\n"
              "CPU_ALL,CPU Total testhost,User%,Sys%,Wait%,Idle%,Busy,CPUs\n");

    // Two CPUs come online: their header rows, the change, and no deltas across it.
    EXPECT_EQ(pass(out, "cpu-pair-a"),
              zz(1) +
                  "CPU003,CPU 3 testhost,User%,Sys%,Wait%,Idle%\n"
                  "CPU004,CPU 4 testhost,User%,Sys%,Wait%,Idle%\n"
                  "BBBR,0,Reconfig,action,old,new\n"
                  "BBBR,001,T0001,cpuchg,2,4\n"
                  "CPU001,T0001,0.0,0.0,0.0,100.0\n"
                  "CPU002,T0001,0.0,0.0,0.0,100.0\n"
                  "CPU003,T0001,0.0,0.0,0.0,100.0\n"
                  "CPU004,T0001,0.0,0.0,0.0,100.0\n"
                  "CPU_ALL,T0001,0.0,0.0,0.0,100.0,,4\n");
    // max_cpus is a high-water mark: it rises to 4 here and stays there when the count falls back
    // to 2 below. CPUs up to this number have had their header rows already.
    EXPECT_EQ(vrix::g.max_cpus, 4);

    // CPU 2 has 30 user, 10 nice, 10 sys, 3 irq, 4 softirq, 20 wait and 30 idle ticks, 107 in all.
    // User is (30 + 10) / 107 = 37.4, system (10 + 3 + 4) / 107 = 15.9. Its 5 steal ticks are in
    // neither the parts nor the sum. CPU 3 has no ticks at all and is shown as fully idle instead
    // of dividing by zero.
    EXPECT_EQ(pass(out, "cpu-pair-b"),
              zz(2) +
                  "CPU001,T0002,50.0,25.0,0.0,25.0\n"
                  "CPU002,T0002,37.4,15.9,18.7,28.0\n"  // interrupts as system time
                  "CPU003,T0002,0.0,0.0,0.0,100.0\n"
                  "CPU004,T0002,33.9,12.7,0.9,52.5\n"
                  "CPU_ALL,T0002,20.0,10.0,5.0,65.0,,4\n");

    // Back to two: the next change number, no new header rows.
    EXPECT_EQ(pass(out, "cpu-offline"),
              zz(3) +
                  "BBBR,002,T0003,cpuchg,4,2\n"
                  "CPU001,T0003,0.0,0.0,0.0,100.0\n"
                  "CPU002,T0003,0.0,0.0,0.0,100.0\n"
                  "CPU_ALL,T0003,0.0,0.0,0.0,100.0,,2\n");
    EXPECT_EQ(vrix::g.max_cpus, 4);
}

TEST(CpuCapture, RawTicks) {
    CaptureBuffer out;
    // With show_raw the pass writes the tick differences in place of the percentages. The trees
    // are the pair from the test above, so the two sets of numbers can be checked against each
    // other.
    start_capture(fixture("cpu-pair-a"), [] {
        vrix::g.show_smp = 1;
        vrix::g.show_raw = 1;
    });
    // user without nice, sys, wait, idle, nice, irq, softirq, steal
    EXPECT_EQ(pass(out, "cpu-pair-b"),
              zz(1) +
                  "CPUTICKS_ALL,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n"
                  "CPUTICKS001,AAA,user,sys,wait,idle,nice,irq,softirq,steal\n"
                  "CPUTICKS001,T0001,50,25,0,25,0,0,0,0\n"
                  "CPUTICKS002,T0001,30,10,20,30,10,3,4,5\n"
                  "CPUTICKS003,T0001,0,0,0,0,0,0,0,0\n"
                  "CPUTICKS004,T0001,339,127,9,525,0,0,0,0\n"
                  "CPUTICKS_ALL,T0001,390,200,100,1300,10,0,0,0\n");
    // The same tree again, so every difference is zero. The two AAA header rows belong to the
    // first pass and must not return. In the pass before, the total row is no sum of the CPU rows:
    // their user ticks add up to 419, while it shows 390 from its own line.
    EXPECT_EQ(pass(out, "cpu-pair-b"),
              zz(2) +
                  "CPUTICKS001,T0002,0,0,0,0,0,0,0,0\n"
                  "CPUTICKS002,T0002,0,0,0,0,0,0,0,0\n"
                  "CPUTICKS003,T0002,0,0,0,0,0,0,0,0\n"
                  "CPUTICKS004,T0002,0,0,0,0,0,0,0,0\n"
                  "CPUTICKS_ALL,T0002,0,0,0,0,0,0,0,0\n");
}

TEST(CpuCapture, ProcRows) {
    CaptureBuffer out;
    start_capture(fixture("cpu-pair-a"), [] { vrix::g.show_kernel = 1; });
    vrix::kernel_header_rows();
    EXPECT_EQ(out.text(),
              "PROC,Processes testhost,Runnable,Blocked,pswitch,syscall,read,write,fork,exec,sem,msg\n");
    // The first row has no rates; a counter going back gives a negative one.
    EXPECT_EQ(pass(out, "cpu-pair-b"),
              zz(1) + "PROC,T0001,5,2,0.0,-1.0,-1.0,-1.0,0.0,-1.0,-1.0,-1.0\n");
    // The trees are swapped, so the counters run backwards: -1000.0 switches a second over 2
    // seconds is a fall of 2000, and -5.0 forks a fall of 10. Runnable and Blocked are plain
    // readings and carry no rate.
    EXPECT_EQ(pass(out, "cpu-pair-a"),
              zz(2) + "PROC,T0002,3,1,-1000.0,-1.0,-1.0,-1.0,-5.0,-1.0,-1.0,-1.0\n");
    // The same 2000 switches and 10 forks, now upwards and over 4 seconds: 500.0 and 2.5. The
    // columns at -1.0 do not move with the counters or the elapsed time.
    EXPECT_EQ(pass(out, "cpu-pair-b", 4.0),
              zz(3) + "PROC,T0003,5,2,500.0,-1.0,-1.0,-1.0,2.5,-1.0,-1.0,-1.0\n");
}

TEST(CpuCapture, RrdLines) {
    CaptureBuffer out;
    start_capture(fixture("cpu-pair-a"), [] {
        vrix::g.show_smp = 1;
        vrix::g.show_kernel = 1;
        vrix::g.show_rrd = 1;
    });
    std::string got = pass(out, "cpu-pair-b");
    // Read after the pass, because the lines carry the time of the pass that wrote them.
    std::string t = std::to_string(static_cast<long>(vrix::g.timer));
    // The same figures as the CPU rows, but the files count from 00 where the rows count from 001,
    // and no time row is written. The total goes to cpu.rrd after the single CPUs.
    EXPECT_EQ(got,
              "rrdtool update cpu00.rrd " + t + ":50.0:25.0:0.0:25.0\n"
              "rrdtool update cpu01.rrd " + t + ":37.4:15.9:18.7:28.0\n"
              "rrdtool update cpu02.rrd " + t + ":0.0:0.0:0.0:100.0\n"
              "rrdtool update cpu03.rrd " + t + ":33.9:12.7:0.9:52.5\n"
              "rrdtool update cpu.rrd " + t + ":20.0:10.0:5.0:65.0\n"
              "rrdtool update proc.rrd " + t + ":5:2:0.0:-1.0:-1.0:-1.0:0.0:-1.0:-1.0:-1.0\n");
}

TEST(CpuCapture, ThreeHundredCpus) {
    CaptureBuffer out;
    start_capture(fixture("cpu-300"), [] { vrix::g.show_smp = 1; });
    vrix::cpu_header_rows();
    std::string head = out.text();
    // 300 CPUs and the total: the prefix "CPU" matches CPU_ALL as well.
    EXPECT_EQ(rows_with(head, "CPU").size(), 301u);
    EXPECT_NE(head.find("\nCPU300,CPU 300 testhost,User%,Sys%,Wait%,Idle%\n"), std::string::npos);
    std::string got = pass(out, "cpu-300");
    // The leading newline ties the match to the start of a row, and the two rows in one string
    // show that the total comes directly after the last CPU.
    EXPECT_NE(got.find("\nCPU300,T0001,0.0,0.0,0.0,100.0\nCPU_ALL,T0001,0.0,0.0,0.0,100.0,,300\n"),
              std::string::npos);
    EXPECT_EQ(rows_with(got, "CPU").size(), 301u);
}

TEST(LparCapture, SharedPartitionRows) {
    CaptureBuffer out;
    start_capture(fixture("lpar-shared-a"), [] { vrix::g.show_lpar = 1; });
    vrix::lpar_header_rows();
    EXPECT_EQ(out.text(),
              "LPAR,Shared CPU LPAR Stats testhost,PhysicalCPU,capped,shared_processor_mode,"
              "system_potential_processors,system_active_processors,pool_capacity,MinEntCap,"
              "partition_entitled_capacity,partition_max_entitled_capacity,MinProcs,Logical CPU,"
              "partition_active_processors,partition_potential_processors,capacity_weight,"
              "unallocated_capacity_weight,BoundThrds,MinMem,unallocated_capacity,pool_idle_time\n");
    vrix::set_first_pass_flags();
    // 1024 million purr ticks at 512 million a second over 4 seconds: half a processor.
    EXPECT_EQ(pass(out, "lpar-shared-b", 4.0),
              zz(1) +
                  "LPAR,T0001, 0.500000,0,1,16,16,1600,0.1,0.5,2.0,1,8,2,4,128,40,1,2048,25,"
                  "502048000000\n");
    // The processor time in the file has not moved, so PhysicalCPU drops to zero. The other
    // columns are readings and not differences, and repeat unchanged.
    EXPECT_EQ(pass(out, "lpar-shared-b", 4.0),
              zz(2) +
                  "LPAR,T0002, 0.000000,0,1,16,16,1600,0.1,0.5,2.0,1,8,2,4,128,40,1,2048,25,"
                  "502048000000\n");
}

TEST(LparCapture, DedicatedPartitionHasNone) {
    CaptureBuffer out;
    start_capture(fixture("lpar-dedicated"), [] { vrix::g.show_lpar = 1; });
    vrix::lpar_header_rows();
    // A dedicated partition gives no LPAR row although show_lpar is on; the time row stands alone.
    EXPECT_EQ(pass(out, "lpar-dedicated"), zz(1));
}

TEST(LparCapture, WholeRunHeader) {
    std::string dir = temp_dir();
    auto r = run_vrix({"-F", "out.vrix", "-s", "1", "-c", "2"},
                      {"VRIX_ROOT=" + fixture("lpar-shared-a"), "VRIXDEBUG=1"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = read_file(dir + "/out.vrix");
    // Eight logical CPUs on two virtual processors.
    EXPECT_EQ(rows_with(text, "AAA,cpus,"), std::vector<std::string>{"AAA,cpus,2,8"});
    EXPECT_EQ(rows_with(text, "AAA,proc_stat_variables,"),
              std::vector<std::string>{"AAA,proc_stat_variables,8"});
    EXPECT_EQ(rows_with(text, "LPAR,Shared CPU LPAR Stats ").size(), 1u);
    // "LPAR,T" picks the snapshot rows and passes over the header row, which goes on with
    // "Shared".
    auto rows = rows_with(text, "LPAR,T");
    ASSERT_EQ(rows.size(), 2u);
    // The file does not change, so no processor time is used after the first pass.
    EXPECT_EQ(rows[1].substr(0, 21), "LPAR,T0002, 0.000000,");
    // The CPU rows go by the eight logical CPUs, not by the two virtual processors.
    EXPECT_EQ(rows_with(text, "CPU008,T0002,").size(), 1u);
}

TEST(CpuCapture, ExtremeCountersAndRrdPlausibility) {
    // Counters at the edges of 64 bits, then running backwards: no undefined
    // arithmetic, and the rrd lines keep to what the rows accept.
    std::string a = temp_dir(), b = temp_dir();
    // The tree needs only proc/stat; the directory must exist before the file is written.
    for (const std::string* d : {&a, &b}) ASSERT_EQ(mkdir((*d + "/proc").c_str(), 0755), 0);
    // 9223372036854775807 is the largest signed 64-bit value, so user plus nice already exceeds
    // the signed range. The intr value is too big even for an unsigned 64-bit number, and ctxt is
    // the smallest signed one.
    write_file(a + "/proc/stat",
               "cpu  9223372036854775807 9223372036854775807 100 100 0 0 0 0\n"
               "cpu0 9223372036854775807 9223372036854775807 100 100 0 0 0 0\n"
               "intr 99999999999999999999\nctxt -9223372036854775808\n");
    // With wraparound, user plus nice goes from -2 to 20, up by 22, while sys and idle each fall
    // by 50. The interval then sums to -78 ticks, and user would come out at about -28 per cent.
    write_file(b + "/proc/stat",
               "cpu  10 10 50 50 0 0 0 0\ncpu0 10 10 50 50 0 0 0 0\nintr 1\nctxt 1\n");
    for (bool rrd : {false, true}) {
        CaptureBuffer out;
        start_capture(a, [] {});
        // Set here and not in the lambda, because one without captures cannot use the local `rrd`.
        vrix::g.show_smp = 1;
        vrix::g.show_rrd = rrd ? 1 : 0;
        // Makes the extreme counters the previous reading. Its own rows are thrown away when
        // pass_over() clears the buffer, which is why the rows checked below are those of T0002.
        capture_pass(a, 2.0);
        std::string text = pass_over(out, b);
        // user+nice wrapped, sys and idle went down: per cents outside 0..100.
        if (rrd) {
            auto rrd_rows = rows_with(text, "rrdtool update cpu");
            // One line for cpu00.rrd and one for the total.
            ASSERT_EQ(rrd_rows.size(), 2u) << text;
            // The first colon comes after the time stamp, so cutting there leaves just the four
            // values.
            for (const auto& r : rrd_rows)
                EXPECT_EQ(r.substr(r.find(':')), ":0.0:0.0:0.0:0.0") << r;
        } else {
            // An implausible interval gives zero in all four columns, idle included. That tells it
            // apart from an interval without ticks, which shows 100.0 idle.
            EXPECT_NE(text.find("CPU001,T0002,0.0,0.0,0.0,0.0\n"), std::string::npos) << text;
        }
    }
}
