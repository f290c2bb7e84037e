/*
 * Shows the processor and memory settings of a logical partition on a panel and writes them as
 * LPAR rows. On a live pass lpar_read fills the shared lparcfg record, lpar_derive copies it into
 * st.fig and adds the computed figures, and then lpar_draw and lpar_rows work from that copy. In
 * replay lpar_replay fills the same figures from a captured row, noting absent items as bits, and
 * lpar_replay_marks writes over what lpar_draw printed for items the row does not carry. The read
 * has to come before the derive, which takes both the result and the error from it.
 */
#include "sections/lpar.h"

#include <cerrno>
#include <cstdio>

#include "capture/schema.h"
#include "capture/tags.h"
#include "model/arith.h"
#include "model/cache.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/replay.h"

namespace vrix {

namespace {

// Here ok carries the result of lpar_read over to lpar_derive. The first_time flag is used up by
// the first pass that has a usable figure, not simply by the first pass.
struct lpar_state {
    int first_time = 1;  // the first figure is not shown
    int ok = 0;
    lpar_figures fig;
};
lpar_state st;

const tag_def lpar_def = make_def(tags::lpar);
const tag_decl* const lpar_tags[] = {&tags::lpar};

// The default also serves replay, where lpar_replay leaves the mode at 0 when it cannot work it
// out.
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
    // Both conditions are needed before the panel prints the pool idle figure. The figure itself
    // is computed either way and is 0 when lpar_phys fails.
    f.pool_idle = f.r.pool_idle_time != -999 && f.r.pool_idle_saved != 0;
    f.pool_idle_phys = phys_or_zero(f.r.pool_idle_diff);
    // The error and the record are already copied at this point, so lpar_draw can choose its
    // message. The old value of use does no harm, because lpar_draw returns before looking at it.
    if (!f.ok) return;
    // Tested before first_time, so a pass without a PURR difference or timebase does not use up
    // the wait. Differences of 0, 500 and 700 on three passes give no_purr, waiting and values.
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
        // These two errors mean that the path itself is not there; the advice further down is kept
        // for refused access.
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
    // Each figure in its width, or "n/a" there when the rows did not give it.
    struct num {
        char buf[32];
        // Both forms are 8 columns wide for ordinary values, so an "n/a" does not shift the text
        // after it. The bits in absent are set by lpar_replay; 18 items fit in the unsigned.
        num(const lpar_figures& fig, lpar_item it, const char* fmt, double v) {
            if (fig.absent & (1u << it))
                snprintf(buf, sizeof buf, "%8s", "n/a");
            else
                snprintf(buf, sizeof buf, fmt, v);
        }
    };
    // Returns the buffer by value. The temporary lives until the end of the full expression, so
    // its buf may be passed straight to mvwprintw but must not be kept in a pointer for later. The
    // step through float rounds whole numbers above 16777216.
    auto n = [&](lpar_item it, int v) {
        return num(fig, it, "%8.2f", static_cast<double>(static_cast<float>(v)));
    };
    // For capacities kept in hundredths of a processor: 150 prints as 1.50.
    auto h = [&](lpar_item it, int v) { return num(fig, it, "%8.2f", v / 100.0); };
    auto flag = [&](lpar_item it, int v) {
        return fig.absent & (1u << it) ? "n/a" : yes_no(v);
    };
    mvwprintw(w, 1, 0, "LPAR=%d  SerialNumber=%s  Type=%s", r.partition_id, r.serial_number,
              r.system_type);
    mvwprintw(w, 2, 0, "Flags:      Shared-CPU=%-5s  Capped=%-5s   SMT-mode=%-7s",
              flag(li_shared, r.shared_processor_mode), flag(li_capped, r.capped),
              smt_text(r.smt_mode));
    mvwprintw(w, 3, 0, "Systems CPU Pool=%s          Active=%s    Total=%s",
              n(li_pool, r.pool_capacity).buf, n(li_active, r.system_active_processors).buf,
              n(li_total, r.system_potential_processors).buf);
    mvwprintw(w, 4, 0, "LPARs CPU    Min=%s     Entitlement=%s      Max=%s",
              h(li_min_ent, r.MinEntCap).buf, h(li_ent, r.partition_entitled_capacity).buf,
              h(li_max_ent, r.partition_max_entitled_capacity).buf);
    mvwprintw(w, 5, 0, "Virtual CPU  Min=%s          VP Now=%s      Max=%s",
              n(li_min_procs, r.MinProcs).buf, n(li_vp_now, r.partition_active_processors).buf,
              n(li_vp_max, r.partition_potential_processors).buf);
    mvwprintw(w, 6, 0, "Memory       Min= unknown             Now=%s      Max=%8.2f",
              n(li_min_mem, r.MinMem).buf, static_cast<double>(static_cast<float>(r.DesMem)));
    mvwprintw(w, 7, 0, "Other     Weight=%s   UnallocWeight=%s Capacity=%8.2f",
              n(li_weight, r.capacity_weight).buf,
              n(li_unalloc_weight, r.unallocated_capacity_weight).buf, r.CapInc / 100.0);
    // The closing word completes the Capacity label at the end of row 7, whose number is CapInc.
    mvwprintw(w, 8, 0, "      BoundThrds=%s UnallocCapacity=%s  Increment",
              n(li_bound, r.BoundThrds).buf, n(li_unalloc_cap, r.unallocated_capacity).buf);
    // Row 9 has texts of different lengths: none may keep the tail of another.
    wmove(w, 9, 0);
    wclrtoeol(w);
    switch (fig.use) {
        case lpar_figures::no_purr:
            mvwprintw(w, 9, 0, "lparcfg: purr field always zero, upgrade to SLES9+sp1 or RHEL4+u1");
            break;
        case lpar_figures::waiting: mvwprintw(w, 9, 0, "Please wait gathering data"); break;
        case lpar_figures::values:
            if (fig.absent & (1u << li_phys))
                mvwprintw(w, 9, 0, "Physical CPU use=%8s ", "n/a");
            else
                mvwprintw(w, 9, 0, "Physical CPU use=%8.3f ", fig.phys);
            // The parts of row 9 stand at fixed columns: the CPU figure ends at column 25,
            // PoolIdleTime runs from 29 to 49 and the timebase starts at 54. Leaving one out
            // therefore moves none of the others.
            if (fig.pool_idle) mvwprintw(w, 9, 29, "PoolIdleTime=%8.2f", fig.pool_idle_phys);
            // The LPAR row has no timebase, so in replay there is nothing to print here.
            if (!fig.replay) mvwprintw(w, 9, 54, "[timebase=%lld]", r.timebase);
            break;
    }
    place_pad(w, 10);
}

// Does not look at use, which steers row 9 of the panel alone. A partition that does not share
// processors gets no row, and neither does a failed read.
void lpar_rows() {
    const lpar_figures& f = st.fig;
    const lparcfg_rec& r = f.r;
    if (!f.ok || r.shared_processor_mode <= 0) return;
    // Values go out by position, so their order has to follow the columns of the tag. Replay looks
    // them up by column name, and a value out of place would come back as another item. Capacities
    // leave as processors, 150 as 1.5, and lpar_replay turns them back into hundredths.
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

// Replay: the LPAR row of the snapshot, by column name. The row is written
// for shared-processor partitions only.
const char* lpar_replay(const capture_file& snap, bool) {
    const capture_row* row = first_row(snap, "LPAR");
    if (!row) return "";
    lpar_figures& f = st.fig;
    // Starts from defaults, so neither absent bits nor figures of the snapshot shown before
    // remain.
    f = lpar_figures{};
    f.ok = true;
    f.replay = true;
    f.use = lpar_figures::values;
    lparcfg_rec& r = f.r;
    // A column that is missing and one recorded as not available are treated alike: the item's bit
    // is set and the callers that fill the record store 0. The panel relies on the bit, since 0
    // can also be a real value.
    auto get = [&](const char* column, lpar_item it, double& v) {
        bool got = replay_value(snap, "LPAR", *row, column, v) && !not_available("LPAR", column, v);
        if (!got) f.absent |= 1u << it;
        return got;
    };
    auto whole = [&](const char* column, lpar_item it, int& into) {
        double v = 0;
        into = get(column, it, v) ? clamp_cast<int>(v) : 0;
    };
    // The row gives these in processors: the record keeps hundredths.
    auto hundredths = [&](const char* column, lpar_item it, int& into) {
        double v = 0;
        // Rounds to the nearest hundredth, away from zero on a tie. Without the half, 0.29 * 100
        // is 28.999... in binary and would be cut to 28.
        into = get(column, it, v) ? clamp_cast<int>(v * 100.0 + (v < 0 ? -0.5 : 0.5)) : 0;
    };
    whole("shared_processor_mode", li_shared, r.shared_processor_mode);
    whole("capped", li_capped, r.capped);
    whole("pool_capacity", li_pool, r.pool_capacity);
    whole("system_active_processors", li_active, r.system_active_processors);
    whole("system_potential_processors", li_total, r.system_potential_processors);
    hundredths("MinEntCap", li_min_ent, r.MinEntCap);
    hundredths("partition_entitled_capacity", li_ent, r.partition_entitled_capacity);
    hundredths("partition_max_entitled_capacity", li_max_ent, r.partition_max_entitled_capacity);
    whole("MinProcs", li_min_procs, r.MinProcs);
    whole("partition_active_processors", li_vp_now, r.partition_active_processors);
    whole("partition_potential_processors", li_vp_max, r.partition_potential_processors);
    whole("MinMem", li_min_mem, r.MinMem);
    whole("capacity_weight", li_weight, r.capacity_weight);
    whole("unallocated_capacity_weight", li_unalloc_weight, r.unallocated_capacity_weight);
    whole("BoundThrds", li_bound, r.BoundThrds);
    whole("unallocated_capacity", li_unalloc_cap, r.unallocated_capacity);
    get("PhysicalCPU", li_phys, f.phys);
    int logical = 0;
    whole("Logical CPU", li_smt, logical);
    // The row does not give the SMT mode, so it is the logical CPUs divided by the active virtual
    // processors: 16 over 4 gives 4, shown as SMT-4. Needs partition_active_processors and its bit
    // from above. An absent count or one that is not positive gives 0, which also keeps the
    // division from a zero divisor.
    r.smt_mode = !(f.absent & (1u << li_smt)) && !(f.absent & (1u << li_vp_now)) &&
                         r.partition_active_processors > 0
                     ? logical / r.partition_active_processors
                     : 0;
    return nullptr;
}

// Over the parts of the panel the LPAR row does not carry.
void lpar_replay_marks() {
    // Has to run after lpar_draw, which would otherwise print over these texts. Since wclrtoeol
    // clears from the cursor, each wmove must come first.
    WINDOW* w = padlpar;
    wmove(w, 1, 0);
    wclrtoeol(w);
    mvwprintw(w, 1, 0, "LPAR number, serial number and type: %s", not_captured_text);
    // In rows 6 to 8 the second figure ends at column 49, so clearing from 50 keeps the items the
    // row did give and removes what follows. A change to the layout in lpar_draw must be matched
    // here.
    wmove(w, 6, 50);
    wclrtoeol(w);
    mvwprintw(w, 6, 50, "  Max: %s", not_captured_text);
    wmove(w, 7, 50);
    wclrtoeol(w);
    mvwprintw(w, 7, 50, " Capacity increment:");
    wmove(w, 8, 50);
    wclrtoeol(w);
    mvwprintw(w, 8, 50, "  %s", not_captured_text);
    if (st.fig.use == lpar_figures::values) mvwprintw(w, 9, 29, "PoolIdleTime: %s", not_captured_text);
}

}  // namespace

// Reads the file itself and tests the shared record, not st.fig, so it does not depend on an
// earlier derive. The record is looked at only if the read succeeded.
void lpar_header_rows() {
    if (proc_lparcfg() && lparcfg.shared_processor_mode != 0)
        out().header(lpar_def, g.hostname.c_str());
}

namespace {
const section_pad lpar_pads[] = {{&padlpar, 11, 150}};
const char* const lpar_help[] = {"\tp   = Logical Partitions Stats"};
}  // namespace

// The first_pass hook brings back just the waiting text and keeps the last figures; reset drops
// the whole state, whose defaults bring that text back as well.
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
    .replay = lpar_replay,
    .replay_marks = lpar_replay_marks,
    .panel_title = "LPAR Stats",
};

}  // namespace vrix
