#include "sections/lpar.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "model/cache.h"
#include "model/state.h"
#include "screen/screen.h"

namespace vrix {

int lpar_first_time = 1;

namespace {
const char* smt_text(int smt) {
    switch (smt) {
        case 1: return "off";
        case 2: return "SMT-2";
        case 4: return "SMT-4";
        default: return "unknown";
    }
}

const char* yes_no(int v) { return v ? "true" : "false"; }

// Processors over the interval, 0 when it cannot be worked out.
double phys_or_zero(long long diff) {
    double v = 0;
    return lpar_phys(diff, v) ? v : 0.0;
}
}  // namespace

void lpar_reset() { lpar_first_time = 1; }


void lpar_header_rows() {
    if (proc_lparcfg() && lparcfg.shared_processor_mode != 0)
        fprintf(fp,
                "LPAR,Shared CPU LPAR Stats %s,PhysicalCPU,capped,shared_processor_mode,"
                "system_potential_processors,system_active_processors,pool_capacity,MinEntCap,"
                "partition_entitled_capacity,partition_max_entitled_capacity,MinProcs,Logical "
                "CPU,partition_active_processors,partition_potential_processors,capacity_weight,"
                "unallocated_capacity_weight,BoundThrds,MinMem,unallocated_capacity,"
                "pool_idle_time\n",
                g.hostname.c_str());
}

namespace {
void lpar_panel(int ok) {
    WINDOW* w = padlpar;
    const lparcfg_rec& r = lparcfg;
    title_bar(w, "LPAR Stats");
    if (!ok) {
        mvwprintw(w, 2, 0, "Reading data from /proc/ppc64/lparcfg failed");
        mvwprintw(w, 3, 0, "Either run as the root user or ");
        mvwprintw(w, 4, 0, "as the root user run: chmod ugo+r /proc/ppc64/lparcfg");
        place_pad(w, 10);
        return;
    }
    auto f = [](int v) { return static_cast<double>(static_cast<float>(v)); };
    mvwprintw(w, 1, 0, "LPAR=%d  SerialNumber=%s  Type=%s", r.partition_id, r.serial_number,
              r.system_type);
    mvwprintw(w, 2, 0, "Flags:      Shared-CPU=%-5s  Capped=%-5s   SMT-mode=%-7s",
              yes_no(r.shared_processor_mode), yes_no(r.capped), smt_text(r.smt_mode));
    mvwprintw(w, 3, 0, "Systems CPU Pool=%8.2f          Active=%8.2f    Total=%8.2f",
              f(r.pool_capacity), f(r.system_active_processors), f(r.system_potential_processors));
    mvwprintw(w, 4, 0, "LPARs CPU    Min=%8.2f     Entitlement=%8.2f      Max=%8.2f",
              r.MinEntCap / 100.0, r.partition_entitled_capacity / 100.0,
              r.partition_max_entitled_capacity / 100.0);
    mvwprintw(w, 5, 0, "Virtual CPU  Min=%8.2f          VP Now=%8.2f      Max=%8.2f",
              f(r.MinProcs), f(r.partition_active_processors),
              f(r.partition_potential_processors));
    mvwprintw(w, 6, 0, "Memory       Min= unknown             Now=%8.2f      Max=%8.2f",
              f(r.MinMem), f(r.DesMem));
    mvwprintw(w, 7, 0, "Other     Weight=%8.2f   UnallocWeight=%8.2f Capacity=%8.2f",
              f(r.capacity_weight), f(r.unallocated_capacity_weight), r.CapInc / 100.0);
    mvwprintw(w, 8, 0, "      BoundThrds=%8.2f UnallocCapacity=%8.2f  Increment", f(r.BoundThrds),
              f(r.unallocated_capacity));
    // Row 9 has texts of different lengths: none may keep the tail of another.
    wmove(w, 9, 0);
    wclrtoeol(w);
    if (r.purr_diff == 0 || r.timebase <= 0) {
        mvwprintw(w, 9, 0, "lparcfg: purr field always zero, upgrade to SLES9+sp1 or RHEL4+u1");
    } else if (lpar_first_time) {
        mvwprintw(w, 9, 0, "Please wait gathering data");
        lpar_first_time = 0;
    } else {
        mvwprintw(w, 9, 0, "Physical CPU use=%8.3f ", phys_or_zero(r.purr_diff));
        if (r.pool_idle_time != -999 && r.pool_idle_saved != 0)
            mvwprintw(w, 9, 29, "PoolIdleTime=%8.2f", phys_or_zero(r.pool_idle_diff));
        mvwprintw(w, 9, 54, "[timebase=%lld]", r.timebase);
    }
    place_pad(w, 10);
}
}  // namespace

void lpar_step() {
    timebase_lookup();
    int ok = proc_lparcfg();
    if (g.cursed) {
        lpar_panel(ok);
        return;
    }
    const lparcfg_rec& r = lparcfg;
    if (!ok || r.shared_processor_mode <= 0) return;
    fprintf(fp, "LPAR,%s,%9.6f,%d,%d,%d,%d,%d,%.1f,%.1f,%.1f,%d,%d,%d,%d,%d,%d,%d,%d,%d,%lld\n",
            tag(), phys_or_zero(r.purr_diff), r.capped, r.shared_processor_mode,
            r.system_potential_processors, r.system_active_processors, r.pool_capacity,
            r.MinEntCap / 100.0, r.partition_entitled_capacity / 100.0,
            r.partition_max_entitled_capacity / 100.0, r.MinProcs, g.cpus,
            r.partition_active_processors, r.partition_potential_processors, r.capacity_weight,
            r.unallocated_capacity_weight, r.BoundThrds, r.MinMem, r.unallocated_capacity,
            r.pool_idle_time);
}

const section lpar_section = {
    "lpar", [] { return g.show_lpar != 0; }, nullptr, nullptr, lpar_step, lpar_step, 4,
    lpar_header_rows, [] { lpar_first_time = 1; }, lpar_reset, nullptr, nullptr};

}  // namespace vrix
