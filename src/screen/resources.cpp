#include "screen/resources.h"

#include <cstdarg>
#include <cstdio>

#include "model/cache.h"
#include "model/lparcfg.h"
#include "model/release.h"
#include "model/state.h"
#include "screen/screen.h"

namespace vrix {

namespace {

// One row at column 4, cut at the pad's edge so a long text cannot wrap onto
// the next row; the rest of the row is cleared of a longer earlier text.
void row(int r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void row(int r, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (wmove(padcpu, r, 4) == ERR) return;
    waddnstr(padcpu, buf, getmaxx(padcpu) - 4);
    wclrtoeol(padcpu);
}

// The file ends with a blank line (x86 and ppc64 alike): the last line with
// text is the one worth showing.
const char* last_text_line(int entry) {
    for (int i = proc[entry].lines - 1; i >= 0; i--) {
        const char* l = cached_line(entry, i);
        for (const char* c = l; *c; c++)
            if (*c != ' ') return l;
    }
    return "";
}

}  // namespace

void resources_step() {
    proc_read(P_CPUINFO);
    proc_read(P_VERSION);
    if (!padcpu) return;
    title_bar(padcpu, "Linux and Processor Details");
    row(1, "Linux: %s", cached_line(P_VERSION, 0));
    row(2, "Build: %s", cached_line(P_VERSION, 1));
    row(3, "Release  : %s", g.uts.release);
    row(4, "Version  : %s", g.uts.version);
    row(5, "cpuinfo: %s", cached_line(P_CPUINFO, 1));
    row(6, "cpuinfo: %s", cached_line(P_CPUINFO, 2));
    row(7, "cpuinfo: %s", cached_line(P_CPUINFO, 3));
    row(8, "cpuinfo: %s", last_text_line(P_CPUINFO));
    proc_lparcfg();
    row(9, "phys/virt CPUs:%3d  logical CPU (SMT):%3d", lparcfg.partition_active_processors,
        g.cpus);
    row(10, "Machine  : %s", g.uts.machine);
    row(11, "Nodename : %s", g.uts.nodename);
    for (int i = 0; i < 4; i++)
        row(12 + i, "/etc/*ease[%d]: %s", i + 1, i < easy_found || i == 0 ? easy[i].c_str() : "");
    for (int i = 0; i < 4; i++)
        row(16 + i, "lsb_release: %s", i < lsb_found || i == 0 ? lsb_release[i].c_str() : "");
    place_pad(padcpu, 20);
}

}  // namespace vrix
