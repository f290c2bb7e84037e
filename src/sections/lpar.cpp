#include "sections/lpar.h"

#include <cerrno>

#include "capture/schema.h"
#include "capture/tags.h"
#include "model/cache.h"
#include "model/state.h"
#include "screen/screen.h"

namespace vrix {

namespace {

struct lpar_state {
    int first_time = 1;  // the first figure is not shown
    int ok = 0;
    lpar_figures fig;
};
lpar_state st;

const tag_def lpar_def = make_def(tags::lpar);
const tag_decl* const lpar_tags[] = {&tags::lpar};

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

void lpar_read() {
    timebase_lookup();
    st.ok = proc_lparcfg();
}

void lpar_derive() {
    lpar_figures& f = st.fig;
    f.ok = st.ok != 0;
    f.error = lparcfg_error;
    f.r = lparcfg;
    f.phys = phys_or_zero(f.r.purr_diff);
    f.pool_idle = f.r.pool_idle_time != -999 && f.r.pool_idle_saved != 0;
    f.pool_idle_phys = phys_or_zero(f.r.pool_idle_diff);
    if (!f.ok) return;
    if (f.r.purr_diff == 0 || f.r.timebase <= 0) {
        f.use = lpar_figures::no_purr;
    } else if (st.first_time) {
        f.use = lpar_figures::waiting;
        st.first_time = 0;
    } else {
        f.use = lpar_figures::values;
    }
}

void lpar_draw() {
    WINDOW* w = padlpar;
    const lpar_figures& fig = st.fig;
    const lparcfg_rec& r = fig.r;
    title_bar(w, "LPAR Stats");
    if (!fig.ok) {
        if (fig.error == ENOENT || fig.error == ENOTDIR) {
            // Advice about permissions would send a root user in circles.
            mvwprintw(w, 2, 0, "This machine has no LPAR data: /proc/ppc64/lparcfg does not exist");
        } else {
            mvwprintw(w, 2, 0, "Reading data from /proc/ppc64/lparcfg failed");
            if (fig.error == EACCES || fig.error == EPERM) {
                mvwprintw(w, 3, 0, "Either run as the root user or ");
                mvwprintw(w, 4, 0, "as the root user run: chmod ugo+r /proc/ppc64/lparcfg");
            }
        }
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
    switch (fig.use) {
        case lpar_figures::no_purr:
            mvwprintw(w, 9, 0, "lparcfg: purr field always zero, upgrade to SLES9+sp1 or RHEL4+u1");
            break;
        case lpar_figures::waiting: mvwprintw(w, 9, 0, "Please wait gathering data"); break;
        case lpar_figures::values:
            mvwprintw(w, 9, 0, "Physical CPU use=%8.3f ", fig.phys);
            if (fig.pool_idle) mvwprintw(w, 9, 29, "PoolIdleTime=%8.2f", fig.pool_idle_phys);
            mvwprintw(w, 9, 54, "[timebase=%lld]", r.timebase);
            break;
    }
    place_pad(w, 10);
}

void lpar_rows() {
    const lpar_figures& f = st.fig;
    const lparcfg_rec& r = f.r;
    if (!f.ok || r.shared_processor_mode <= 0) return;
    const value v[] = {f.phys,
                       r.capped,
                       r.shared_processor_mode,
                       r.system_potential_processors,
                       r.system_active_processors,
                       r.pool_capacity,
                       r.MinEntCap / 100.0,
                       r.partition_entitled_capacity / 100.0,
                       r.partition_max_entitled_capacity / 100.0,
                       r.MinProcs,
                       g.cpus,
                       r.partition_active_processors,
                       r.partition_potential_processors,
                       r.capacity_weight,
                       r.unallocated_capacity_weight,
                       r.BoundThrds,
                       r.MinMem,
                       r.unallocated_capacity,
                       r.pool_idle_time};
    out().row(lpar_def.tag, lpar_def.columns, v);
}

}  // namespace

void lpar_header_rows() {
    if (proc_lparcfg() && lparcfg.shared_processor_mode != 0)
        out().header(lpar_def, g.hostname.c_str());
}

namespace {
const section_pad lpar_pads[] = {{&padlpar, 11, 150}};
const char* const lpar_help[] = {"\tp   = Logical Partitions Stats"};
}  // namespace

const section lpar_section = {
    .name = "lpar",
    .enabled = [] { return g.show_lpar != 0; },
    .read = lpar_read,
    .derive = lpar_derive,
    .draw = lpar_draw,
    .rows = lpar_rows,
    .header_rank = 11,  // after the network, disk, group and filesystem headers
    .header_rows = lpar_header_rows,
    .first_pass = [] { st.first_time = 1; },
    .reset = [] { st = lpar_state{}; },
    .show = &g.show_lpar,
    .capture_show = 1,
    .keys = "p",
    .pads = lpar_pads,
    .help_rank = 16,
    .help_lines = lpar_help,
    .tags = lpar_tags,
    .panel_title = "LPAR Stats",
};

}  // namespace vrix
