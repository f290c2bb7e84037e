// TOPIO rows beside the TOP rows: each written process's I/O rates and cgroup
// over two readings of its io file.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "helpers.h"
#include "model/state.h"
#include "sections/proc.h"
#include "sections/table.h"
#include "sections/top.h"

using namespace vrix_test;

namespace {

// Root reads every io file: init's is refused by the opener instead.
int refuse_init(const char* path, int flags) {
    size_t n = strlen(path);
    if (n >= 5 && strcmp(path + n - 5, "/1/io") == 0) {
        errno = EACCES;
        return -1;
    }
    return open(path, flags);
}

struct opener_back {
    vrix::open_fn was = vrix::proc_open();
    ~opener_back() { vrix::proc_open() = was; }
};

std::string pass_over(CaptureBuffer& out, const char* tree) {
    out.clear();
    capture_pass(fixture(tree), 2.0);
    return out.text();
}

}  // namespace

TEST(TopIoCapture, RowsOverTwoReadingsByteForByte) {
    opener_back keep;
    CaptureBuffer out;
    // a command list writes the processes whatever their CPU
    start_capture(fixture("pio-a"), [] {
        vrix::g.show_cpu = vrix::g.show_smp = vrix::g.show_memory = vrix::g.show_kernel = 0;
        vrix::g.show_top = 1;
        vrix::g.show_topmode = 3;
        static const char* names[] = {"my", "evi", "ini", "idl"};
        for (int i = 0; i < 4; i++) vrix::g.cmdlist[i] = names[i];
        vrix::g.cmdfound = 4;
    });
    vrix::top_page_kb() = 4;
    vrix::top_ticks_per_second() = 100;
    vrix::write_section_headers();
    // its header comes with its first row: captures of kernels without the
    // files keep their layout
    EXPECT_EQ(out.text().find("TOPIO"), std::string::npos);
    vrix::set_first_pass_flags();
    EXPECT_EQ(pass_over(out, "pio-a"), "ZZZZ,T0001,14:05:33,21-DEC-2026\n");
    // The first reading of each io file: no rates yet. The zombie has
    // neither file: no TOPIO row. The v1-only cgroup is the systemd one's.
    EXPECT_EQ(pass_over(out, "pio-a"),
              "ZZZZ,T0002,14:05:33,21-DEC-2026\n"
              "TOP,0000001,T0002,0.0,0.0,0.0,8000,1600,400,1000,1200,0,0,init,1,0\n"
              "TOPIO,+PID,Time,ReadKB/s,WriteKB/s,ReadCalls/s,WriteCalls/s,Command,Cgroup\n"
              "TOPIO,0000001,T0002,,,,,init,/init.scope\n"
              "TOP,0000042,T0002,0.0,0.0,0.0,20000,1200,160,3600,480,0,0,my prog,3,0\n"
              "TOPIO,0000042,T0002,,,,,my prog,/system.slice/my-prog.service\n"
              "TOP,0000077,T0002,0.0,0.0,0.0,4000,400,40,80,200,0,0,evil) R 1 1,1,0\n"
              "TOPIO,0000077,T0002,,,,,evil) R 1 1,/user.slice/user-1000.slice/session-2.scope\n"
              "TOP,0000500,T0002,0.0,0.0,0.0,0,0,0,0,0,0,0,idler x,1,0\n");
    vrix::proc_open() = refuse_init;
    // 42: 204800 bytes read and 409600 written, 200 and 40 calls over 2 s;
    // 77's write_bytes went back: no write rate; init's file is refused:
    // empty, not zeros.
    EXPECT_EQ(pass_over(out, "pio-b"),
              "ZZZZ,T0003,14:05:33,21-DEC-2026\n"
              "TOP,0000042,T0003,75.0,50.0,25.0,20000,1200,160,3600,480,250,2,my prog,3,5\n"
              "TOPIO,0000042,T0003,100.0,200.0,100.0,20.0,my prog,/system.slice/my-prog.service\n"
              "TOP,0000077,T0003,5.0,5.0,0.0,4000,400,40,80,200,0,0,evil) R 1 1,1,0\n"
              "TOPIO,0000077,T0003,0.0,,10.0,0.0,evil) R 1 1,/user.slice/user-1000.slice/session-2.scope\n"
              "TOP,0000001,T0003,0.0,0.0,0.0,8000,1600,400,1000,1200,0,0,init,1,0\n"
              "TOPIO,0000001,T0003,,,,,init,/init.scope\n"
              "TOP,0000500,T0003,0.0,0.0,0.0,0,0,0,0,0,0,0,idler x,1,0\n");
}

TEST(TopIoCapture, OnlyTheWrittenProcessesAreRead) {
    CaptureBuffer out;
    start_capture(fixture("pio-a"), [] {
        vrix::g.show_top = 1;
        vrix::g.show_topmode = 3;
    });
    vrix::set_first_pass_flags();
    pass_over(out, "pio-a");
    // Without a command list only the busy ones: 42 and 77 of four.
    std::string text = pass_over(out, "pio-b");
    EXPECT_EQ(rows_with(text, "TOP,").size(), 2u) << text;
    EXPECT_EQ(rows_with(text, "TOPIO,0").size(), 2u) << text;
    EXPECT_EQ(vrix::io_remembered(), 2u);
}
