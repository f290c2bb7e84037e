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

namespace {
const resources_texts* replayed = nullptr;

void draw(const resources_texts& t) {
    title_bar(padcpu, "Linux and Processor Details");
    row(1, "Linux: %s", t.linux_line.c_str());
    row(2, "Build: %s", t.build.c_str());
    row(3, "Release  : %s", t.release.c_str());
    row(4, "Version  : %s", t.version.c_str());
    for (int i = 0; i < 4; i++) row(5 + i, "cpuinfo: %s", t.cpuinfo[i].c_str());
    row(9, "%s", t.cpus.c_str());
    row(10, "Machine  : %s", t.machine.c_str());
    row(11, "Nodename : %s", t.nodename.c_str());
    for (int i = 0; i < 4; i++) row(12 + i, "/etc/*ease[%d]: %s", i + 1, t.easy[i].c_str());
    for (int i = 0; i < 4; i++) row(16 + i, "lsb_release: %s", t.lsb[i].c_str());
    place_pad(padcpu, 20);
}
}  // namespace

void resources_use(const resources_texts* texts) { replayed = texts; }

void resources_step() {
    if (replayed) {
        if (padcpu) draw(*replayed);
        return;
    }
    proc_read(P_CPUINFO);
    proc_read(P_VERSION);
    if (!padcpu) return;
    resources_texts t;
    t.linux_line = cached_line(P_VERSION, 0);
    t.build = cached_line(P_VERSION, 1);
    t.release = g.uts.release;
    t.version = g.uts.version;
    for (int i = 0; i < 3; i++) t.cpuinfo[i] = cached_line(P_CPUINFO, i + 1);
    t.cpuinfo[3] = last_text_line(P_CPUINFO);
    proc_lparcfg();
    char buf[80];
    snprintf(buf, sizeof buf, "phys/virt CPUs:%3d  logical CPU (SMT):%3d",
             lparcfg.partition_active_processors, g.cpus);
    t.cpus = buf;
    t.machine = g.uts.machine;
    t.nodename = g.uts.nodename;
    for (int i = 0; i < 4; i++) {
        t.easy[i] = i < easy_found || i == 0 ? easy[i] : "";
        t.lsb[i] = i < lsb_found || i == 0 ? lsb_release[i] : "";
    }
    draw(t);
}

}  // namespace vrix
