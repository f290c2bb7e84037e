/*
 * Reads /proc/meminfo once per pass for two sections: general memory with its MEM and MEMAMS rows,
 * and huge pages with their HUGEPAGES rows. Whichever section comes first has proc_mem look up the
 * keys and store the numbers in p->mem; the other finds the work done. Each section then derives
 * its own figures from that record, and its draw and row functions take them from there. The
 * shared-memory (AMS) figures come from the lparcfg record instead. In replay large_replay fills
 * the huge page figures, while the memory figures are open to writing through mem_replay_figures.
 */
#include "sections/mem.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "capture/schema.h"
#include "capture/tags.h"
#include "model/arith.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/keymap.h"
#include "model/lparcfg.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/cgroup.h"
#include "sections/replay.h"

namespace vrix {

namespace {

// A line without text cannot be keyed; one NUL is a key no C string begins with.
std::string_view meminfo_key(const char* l) {
    return l ? key_before_colon(l) : std::string_view("", 1);
}

// The index is kept from pass to pass and brought up to date by proc_mem.
struct mem_state {
    key_index meminfo{meminfo_key};
    mem_figures fig;
};
mem_state st;

// The peak lives outside fig because large_replay clears fig for each snapshot, and the peak has
// to outlast that.
struct large_state {
    int first_huge = 1;  // HUGEPAGES header not written yet
    long long huge_peak = 0;
    large_figures fig;
};
large_state large_st;

// The key holds no colon, so "the line begins with the key" is "the line's
// key begins with it": the first such line is the index's first prefix match.
long long meminfo_value(const key_index& ix, const char* const* line, const char* key) {
    // Being a prefix match, "Active" also fits "Active(anon)"; the plain line is found because it
    // stands earlier in the file. A key that is not there gives -1, which differs from a real 0.
    int i = ix.first_with_prefix(key);
    if (i < 0) return -1;
    // For "MemFree:   2048 kB" this points at the colon. The loop steps over it and stops at the
    // first blank; strtoll then skips the blanks, reads 2048 and stops before the unit.
    const char* s = line[i] + strlen(key);
    while (*s > '8') s++;  // passes over the colon
    return strtoll(s, nullptr, 10);
}

// Pairs a key with a pointer to member, so that one loop in proc_mem can fill all the fields.
struct mem_key {
    const char* key;
    long long mem_stat::*field;
};

// The order of the entries does not matter, as each is looked up by itself. A new field needs just
// a line here, and then also gets -1 when its key is missing.
const mem_key mem_keys[] = {
    {"MemTotal", &mem_stat::memtotal},       {"MemFree", &mem_stat::memfree},
    {"MemShared", &mem_stat::memshared},     {"Buffers", &mem_stat::buffers},
    {"Cached", &mem_stat::cached},           {"SwapCached", &mem_stat::swapcached},
    {"Active", &mem_stat::active},           {"Inactive", &mem_stat::inactive},
    {"HighTotal", &mem_stat::hightotal},     {"HighFree", &mem_stat::highfree},
    {"LowTotal", &mem_stat::lowtotal},       {"LowFree", &mem_stat::lowfree},
    {"SwapTotal", &mem_stat::swaptotal},     {"SwapFree", &mem_stat::swapfree},
    {"Dirty", &mem_stat::dirty},             {"Writeback", &mem_stat::writeback},
    {"Mapped", &mem_stat::mapped},           {"Slab", &mem_stat::slab},
    {"Committed_AS", &mem_stat::committed_as}, {"PageTables", &mem_stat::pagetables},
    {"HugePages_Total", &mem_stat::hugetotal}, {"HugePages_Free", &mem_stat::hugefree},
    {"Hugepagesize", &mem_stat::hugesize},
};

const tag_def mem_def = make_def(tags::mem);
const tag_def memams_def = make_def(tags::memams);
const tag_def huge_def = make_def(tags::hugepages);
const tag_decl* const mem_tags[] = {&tags::mem, &tags::memams};
const tag_decl* const huge_tags[] = {&tags::hugepages};

// KB to MB.
double mb(long long kb) { return static_cast<double>(kb) * 0.0009765625; }

// Nothing free, or nothing to be free of, is 0 %.
double free_percent(long long free, long long total) {
    if (free == 0 || total == 0) return 0.0;
    // Worked in single precision and widened at the end: 4096 free of 16384 gives 25. The test
    // above keeps a zero total out of the division.
    return static_cast<double>(static_cast<float>(free) * 100.0f / static_cast<float>(total));
}

// --- memory

void mem_read() {
    proc_mem();
    // The AMS line needs the lparcfg record. When the LPAR panel is shown, lpar_read fills that
    // same record, so it is not read here a second time.
    if (g.cursed && !g.show_lpar) proc_lparcfg();
}

// Changes nothing but the figures: sizes go from KB to MB, and the four free percentages follow
// the column order of the panel, which is RAM, High, Low, Swap.
void mem_derive() {
    const mem_stat& m = p->mem;
    mem_figures& f = st.fig;
    f.memtotal = mb(m.memtotal);
    f.hightotal = mb(m.hightotal);
    f.lowtotal = mb(m.lowtotal);
    f.swaptotal = mb(m.swaptotal);
    f.memfree = mb(m.memfree);
    f.highfree = mb(m.highfree);
    f.lowfree = mb(m.lowfree);
    f.swapfree = mb(m.swapfree);
    f.memshared = mb(m.memshared);
    f.cached = mb(m.cached);
    f.active = mb(m.active);
    f.buffers = mb(m.buffers);
    f.swapcached = mb(m.swapcached);
    f.inactive = mb(m.inactive);
    f.dirty = mb(m.dirty);
    f.writeback = mb(m.writeback);
    f.mapped = mb(m.mapped);
    f.slab = mb(m.slab);
    f.committed_as = mb(m.committed_as);
    f.pagetables = mb(m.pagetables);
    f.free_pct[0] = free_percent(m.memfree, m.memtotal);
    f.free_pct[1] = free_percent(m.highfree, m.hightotal);
    f.free_pct[2] = free_percent(m.lowfree, m.lowtotal);
    f.free_pct[3] = free_percent(m.swapfree, m.swaptotal);

    const lparcfg_rec& l = lparcfg;
    f.ams = l.cmo_enabled != 0;
    f.pool = l.entitled_memory_pool_number;
    f.weight = l.entitled_memory_weight;
    // Whole megabytes for the panel, with the fraction dropped: 1572864 bytes give 1, while pmem
    // below keeps 1.5 for the row.
    f.pmem_mb = l.backing_memory / 1048576;
    // The row has always given the MB in single precision.
    f.pmem = static_cast<double>(static_cast<float>(l.backing_memory) * (1.0f / 1024) *
                                 (1.0f / 1024));
    f.page_ins = static_cast<double>(l.cmo_faults_diff) / g.elapsed;
    // Microseconds become seconds and are then divided by the interval, so this is waiting time
    // per second of elapsed time: 500000 over 2 seconds gives 0.25.
    f.page_in_time = static_cast<double>(l.cmo_fault_time_usec_diff) / 1000.0 / 1000.0 / g.elapsed;
    f.page_kb = l.cmo_page_size / 1024;
    f.pool_mb = l.entitled_memory_pool_size / 1048576;
    f.loan_kb = l.entitled_memory_loan_request / 1024;
}

void mem_draw() {
    const mem_figures& f = st.fig;
    title_bar(padmem, "Memory Stats");
    mvwprintw(padmem, 1, 1, "               RAM     High      Low     Swap");
    // Shown when the container may use less than the machine has: with a total of 16384 MB a limit
    // of 4096 appears, one of 16384 does not, and neither does a negative result. The headings end
    // at column 45, so the text at 48 does not touch them.
    if (double c = cgroup_memory_limit_mb(); c >= 0 && c < f.memtotal) mvwprintw(padmem, 1, 48, "Container limit = %.0f MB", c);
    mvwprintw(padmem, 2, 1, "Total MB    %8.1f %8.1f %8.1f %8.1f ", f.memtotal, f.hightotal,
              f.lowtotal, f.swaptotal);
    mvwprintw(padmem, 3, 1, "Free  MB    %8.1f %8.1f %8.1f %8.1f ", f.memfree, f.highfree,
              f.lowfree, f.swapfree);
    mvwprintw(padmem, 4, 1, "Free Percent %7.1f%% %7.1f%% %7.1f%% %7.1f%% ", f.free_pct[0],
              f.free_pct[1], f.free_pct[2], f.free_pct[3]);
    mvwprintw(padmem, 5, 1, "            MB                  MB                  MB");
    mvwprintw(padmem, 6, 1, "                     Cached=%8.1f     Active=%8.1f", f.cached,
              f.active);
    mvwprintw(padmem, 7, 1, "Buffers=%8.1f Swapcached=%8.1f  Inactive =%8.1f", f.buffers,
              f.swapcached, f.inactive);
    mvwprintw(padmem, 8, 1, "Dirty  =%8.1f Writeback =%8.1f  Mapped   =%8.1f", f.dirty,
              f.writeback, f.mapped);
    mvwprintw(padmem, 9, 1, "Slab   =%8.1f Commit_AS =%8.1f PageTables=%8.1f", f.slab,
              f.committed_as, f.pagetables);
    if (!f.ams) {
        mvwprintw(padmem, 10, 1, "AMS is not active");
    } else {
        mvwprintw(padmem, 10, 1,
                  "AMS id=%d Weight=%-3d pmem=%ldMB hpi=%.1f/s hpit=%.1f(sec) Pool=%ldMB "
                  "Loan=%ldKB     ",
                  f.pool, f.weight, f.pmem_mb, f.page_ins, f.page_in_time, f.pool_mb, f.loan_kb);
    }
    place_pad(padmem, 11);
}

void mem_rows() {
    const mem_figures& f = st.fig;
    // Values go out by position. The constant after active holds a column's place, so that buffers
    // and the values after it stay under their own names.
    const value v[] = {f.memtotal,  f.hightotal, f.lowtotal, f.swaptotal, f.memfree,
                       f.highfree,  f.lowfree,   f.swapfree, f.memshared, f.cached,
                       f.active,    -1.0,        f.buffers,  f.swapcached, f.inactive};
    out().row(mem_def, v);
    if (!f.ams) return;
    // The three zeros hold places in the same way. This row appears under the condition for which
    // mem_header_rows writes its header, cmo_enabled not being 0.
    const value a[] = {f.pool, f.weight, f.page_ins, f.page_in_time, 0,        0,
                       0,      f.pmem,   f.page_kb,  f.pool_mb,      f.loan_kb};
    out().row(memams_def, a);  // no rrd line
}

// --- huge pages

void large_derive() {
    const mem_stat& m = p->mem;
    large_figures& f = large_st.fig;
    // Covers both a count of 0 and the -1 of a missing key. The return below then keeps such a
    // total out of the divisions.
    f.none = m.hugetotal < 1;
    f.total = m.hugetotal;
    f.free = m.hugefree;
    f.size_kb = m.hugesize;
    f.size_mb = mb(m.hugesize);
    if (f.none) return;
    f.used = counter_diff(m.hugetotal, m.hugefree);  // implausible counts wrap, not overflow
    // The peak rises here and falls back only through key '0' or a reset. With 100 pages and 40
    // free, used is 60, and a later 50 leaves the peak at 60.
    if (f.used > large_st.huge_peak) large_st.huge_peak = f.used;
    f.peak = large_st.huge_peak;
    float total = static_cast<float>(m.hugetotal);
    f.used_pct = static_cast<double>(static_cast<float>(f.used) / total * 100.0f);
    f.free_pct = static_cast<double>(static_cast<float>(m.hugefree) / total * 100.0f);
}

void large_draw() {
    const large_figures& f = large_st.fig;
    title_bar(padlarge, "Large (Huge) Page Stats");
    if (f.none) {
        mvwprintw(padlarge, 1, 1, " There are no Huge Pages");
        mvwprintw(padlarge, 2, 1, " - see /proc/meminfo");
    } else {
        // NaN has to be tested first, or the MB form would print it as a number. These two forms
        // serve large_replay, which sets size_in_mb; large_derive gives the size in KB.
        if (f.size_in_mb && std::isnan(f.size_mb))
            mvwprintw(padlarge, 1, 1, "Total Pages=%7lld   100.0%%   Huge Page Size = n/a",
                      f.total);
        else if (f.size_in_mb)
            mvwprintw(padlarge, 1, 1, "Total Pages=%7lld   100.0%%   Huge Page Size =%.1f MB",
                      f.total, f.size_mb);
        else
            mvwprintw(padlarge, 1, 1, "Total Pages=%7lld   100.0%%   Huge Page Size =%lld KB",
                      f.total, f.size_kb);
        mvwprintw(padlarge, 2, 1, "Used  Pages=%7lld   %5.1f%%   Used Pages Peak=%-8lld", f.used,
                  f.used_pct, f.peak);
        mvwprintw(padlarge, 3, 1, "Free  Pages=%7lld   %5.1f%%", f.free, f.free_pct);
    }
    place_pad(padlarge, 4);
}

void large_rows() {
    const large_figures& f = large_st.fig;
    if (f.none) return;
    // The header waits for the first pass that finds huge pages, because they can be set up after
    // the start. Clearing the flag makes it appear once, just ahead of its first row, until
    // large_reset sets it again.
    if (large_st.first_huge) {
        large_st.first_huge = 0;
        out().header(huge_def, g.run_name.c_str());
    }
    // Plain rows in rrd mode too.
    const value v[] = {f.total, f.free, f.size_mb};
    out().row(huge_def.tag, huge_def.columns, v);
}

void large_reset() { large_st = large_state{}; }

// Replay: the HUGEPAGES row of the snapshot, by column name. The row is
// written whenever the memory reading found huge pages, so a snapshot with a
// MEM row and none has none; without a MEM row the reading is not there.
const char* large_replay(const capture_file& snap, bool first_visit) {
    const capture_row* r = first_row(snap, "HUGEPAGES");
    large_figures& f = large_st.fig;
    f = large_figures{};
    // The absence of the row has two meanings, and the MEM row tells them apart: with a usable
    // total the memory was read and there were no huge pages; otherwise nothing is known about
    // them.
    if (!r) {
        const capture_row* m = first_row(snap, "MEM");
        if (!m) return "";
        // A MEM row without a total is a reading that failed, not "no huge pages".
        double total = 0;
        if (!replay_value(snap, "MEM", *m, "memtotal", total) ||
            not_available("MEM", "memtotal", total))
            return "huge pages: not available in this capture (memory not read)";
        return nullptr;
    }
    double total = 0, free = 0, size = 0;
    auto get = [&](const char* c, double& v) {
        return replay_value(snap, "HUGEPAGES", *r, c, v) && !not_available("HUGEPAGES", c, v);
    };
    // Both counts are required, since used pages and both percentages depend on them. The page
    // size is optional and has its own fallback below.
    if (!get("HugeTotal", total) || !get("HugeFree", free))
        return "huge page counts: not available in this capture";
    f.none = total < 1;
    f.total = clamp_cast<long long>(total);
    f.free = clamp_cast<long long>(free);
    if (get("HugeSizeMB", size)) {
        f.size_mb = size;
        double kb = size * 1024.0;
        // Picks the unit that shows the size without loss: 2 MB is 2048 KB and is shown in KB,
        // while 0.1 MB is 102.4 KB and stays in MB.
        f.size_in_mb = kb != std::floor(kb);
        f.size_kb = clamp_cast<long long>(kb);
    } else {
        f.size_in_mb = true;  // shown as the row gives it
        f.size_mb = NAN;
    }
    if (f.none) return nullptr;
    f.used = counter_diff(f.total, f.free);
    // A snapshot visited again shows the peak without raising it, so after key '0' going back over
    // old snapshots does not bring the former peak back.
    if (first_visit && f.used > large_st.huge_peak) large_st.huge_peak = f.used;
    f.peak = large_st.huge_peak;
    // The total is at least 1 here, as anything lower has returned above.
    float t = static_cast<float>(f.total);
    f.used_pct = static_cast<double>(static_cast<float>(f.used) / t * 100.0f);
    f.free_pct = static_cast<double>(static_cast<float>(f.free) / t * 100.0f);
    return nullptr;
}

}  // namespace

// Bound to the member itself. large_reset assigns over large_st and does not create another
// object, so the reference stays valid and sees the reset.
long long& huge_peak = large_st.huge_peak;

// Builds an index for this one lookup, so it works on any set of lines and leaves the kept index
// alone. For many keys over the same lines, one shared index as in proc_mem costs less.
long long mem_search(char* const* line, int lines, const char* key) {
    key_index ix(meminfo_key);
    ix.refresh(line, lines + 1);
    return meminfo_value(ix, line, key);
}

void proc_mem() {
    proc_file& e = proc[P_MEMINFO];
    // Only this file's two sections read meminfo: read already this pass, the
    // record and the index are up to date.
    bool was_read = e.read_this_interval != 0;
    // The flag was taken before this call on purpose: looked at afterwards, it could not tell a
    // fresh read from one made earlier in the pass, and the fields might not be filled.
    proc_read(P_MEMINFO);
    if (was_read) return;
    if (e.line.empty()) {  // before the cache is set up
        // Gives the fields the same -1 as a missing key, so that no numbers from an earlier pass
        // pass for current ones.
        for (const mem_key& k : mem_keys) p->mem.*k.field = -1;
        return;
    }
    // Must come before the lookups, which use the index's positions to pick entries from these
    // very lines.
    st.meminfo.refresh(e.line.data(), e.lines + 1);
    for (const mem_key& k : mem_keys)
        p->mem.*k.field = meminfo_value(st.meminfo, e.line.data(), k.key);
}

// Reads lparcfg itself, because the choice of the second header depends on it and no derive need
// have run yet.
void mem_header_rows() {
    out().header(mem_def, g.run_name.c_str());
    proc_lparcfg();
    if (lparcfg.cmo_enabled) out().header(memams_def, g.run_name.c_str());
}

// Drops the index along with the figures; the next proc_mem that parses the file fills it again.
// The huge page state has its own reset.
void mem_reset() { st = mem_state{}; }

const mem_figures& mem_derived() { return st.fig; }
// The same record that mem_draw reads, so figures written through this reference are what the
// panel shows.
mem_figures& mem_replay_figures() { return st.fig; }
const large_figures& large_derived() { return large_st.fig; }

namespace {
const section_pad mem_pads[] = {{&padmem, 20, 150}};
const char* const mem_help[] = {"\tm   = Memory stats"};
const panel_words mem_words[] = {{6, 0, "m = Memory & Swap stats"}};
const section_pad large_pads[] = {{&padlarge, 20, 150}};
const char* const large_help[] = {"\tL   = Huge memory page stats"};
const panel_words large_words[] = {{6, 24, "L=Huge"}};
}  // namespace

const section mem_section = {
    .name = "memory",
    .enabled = [] { return g.show_memory != 0; },
    .read = mem_read,
    .derive = mem_derive,
    .draw = mem_draw,
    .rows = mem_rows,
    .header_rank = 2,
    .header_rows = mem_header_rows,
    .reset = mem_reset,
    .show = &g.show_memory,
    .capture_show = 1,
    .keys = "Mm",
    .pads = mem_pads,
    .help_rank = 5,
    .help_lines = mem_help,
    .panel_help = mem_words,
    .tags = mem_tags,
    .replay = replay_mem_panel,
    .replay_marks = replay_mem_marks,
    .panel_title = "Memory Stats",
};
// Names no header hook, since large_rows writes its own header when it is first needed. Its read
// is proc_mem directly, without the lparcfg step the memory section adds.
const section large_section = {
    .name = "large",
    .enabled = [] { return g.show_large != 0; },
    .read = proc_mem,
    .derive = large_derive,
    .draw = large_draw,
    .rows = large_rows,
    .reset = large_reset,
    .show = &g.show_large,
    .capture_show = 1,
    .keys = "L",
    .key =
        [](char c) {
            if (c == 'L') toggle(g.show_large);
            // Clears the kept peak alone; the next large_derive raises it to the pages then in
            // use.
            if (c == '0') large_st.huge_peak = 0;
        },
    .pads = large_pads,
    .help_rank = 6,
    .help_lines = large_help,
    .panel_help = large_words,
    .tags = huge_tags,
    .replay = large_replay,
    .panel_title = "Large (Huge) Page Stats",
};

}  // namespace vrix
