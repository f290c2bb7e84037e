#include "sections/vm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "capture/schema.h"
#include "capture/tags.h"
#include "model/arith.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/keymap.h"
#include "model/state.h"
#include "screen/message.h"
#include "screen/screen.h"

namespace vrix {

namespace {

// The key is what comes before the first blank. A line without a blank (or
// without text) cannot match, as a key must be followed by one: it gets one
// NUL, a key no C string equals.
std::string_view vmstat_key(const char* l) {
    const char* b = l ? strchr(l, ' ') : nullptr;
    return b ? std::string_view(l, static_cast<size_t>(b - l)) : std::string_view("", 1);
}

struct vm_state {
    int status = 1;
    int first_time = 1;
    key_index vmstat{vmstat_key};
    vm_figures fig;
};
vm_state st;

long long vmstat_value(const key_index& ix, const char* const* line, const char* key) {
    int i = ix.exact(key);
    if (i < 0) return -1;
    const char* l = line[i];
    const char* start = l + strlen(key) + 1;
    char* end = nullptr;
    long long v = strtoll(start, &end, 10);
    if (end == start) {
        user_message("%s has an unexpected format: >%s<\n", "/proc/vmstat", l);
        return -1;
    }
    return v;
}

typedef long long vm_stat::*vm_field;
struct vm_key {
    const char* key;
    vm_field field;
};

#define VM_KEY(f) {#f, &vm_stat::f}
// Record order: the order the fields are read in.
const vm_key vm_keys[] = {
    VM_KEY(nr_dirty),           VM_KEY(nr_writeback),         VM_KEY(nr_unstable),
    VM_KEY(nr_page_table_pages), VM_KEY(nr_mapped),           VM_KEY(nr_slab),
    VM_KEY(pgpgin),             VM_KEY(pgpgout),              VM_KEY(pswpin),
    VM_KEY(pswpout),            VM_KEY(pgalloc_high),         VM_KEY(pgalloc_normal),
    VM_KEY(pgalloc_dma),        VM_KEY(pgfree),               VM_KEY(pgactivate),
    VM_KEY(pgdeactivate),       VM_KEY(pgfault),              VM_KEY(pgmajfault),
    VM_KEY(pgrefill_high),      VM_KEY(pgrefill_normal),      VM_KEY(pgrefill_dma),
    VM_KEY(pgsteal_high),       VM_KEY(pgsteal_normal),       VM_KEY(pgsteal_dma),
    VM_KEY(pgscan_kswapd_high), VM_KEY(pgscan_kswapd_normal), VM_KEY(pgscan_kswapd_dma),
    VM_KEY(pgscan_direct_high), VM_KEY(pgscan_direct_normal), VM_KEY(pgscan_direct_dma),
    VM_KEY(pginodesteal),       VM_KEY(slabs_scanned),        VM_KEY(kswapd_steal),
    VM_KEY(kswapd_inodesteal),  VM_KEY(pageoutrun),           VM_KEY(allocstall),
    VM_KEY(pgrotated),
};
// Column order of the VM row: the zone counters come last.
const vm_key vm_columns[] = {
    VM_KEY(nr_dirty),           VM_KEY(nr_writeback),         VM_KEY(nr_unstable),
    VM_KEY(nr_page_table_pages), VM_KEY(nr_mapped),           VM_KEY(nr_slab),
    VM_KEY(pgpgin),             VM_KEY(pgpgout),              VM_KEY(pswpin),
    VM_KEY(pswpout),            VM_KEY(pgfree),               VM_KEY(pgactivate),
    VM_KEY(pgdeactivate),       VM_KEY(pgfault),              VM_KEY(pgmajfault),
    VM_KEY(pginodesteal),       VM_KEY(slabs_scanned),        VM_KEY(kswapd_steal),
    VM_KEY(kswapd_inodesteal),  VM_KEY(pageoutrun),           VM_KEY(allocstall),
    VM_KEY(pgrotated),          VM_KEY(pgalloc_high),         VM_KEY(pgalloc_normal),
    VM_KEY(pgalloc_dma),        VM_KEY(pgrefill_high),        VM_KEY(pgrefill_normal),
    VM_KEY(pgrefill_dma),       VM_KEY(pgsteal_high),         VM_KEY(pgsteal_normal),
    VM_KEY(pgsteal_dma),        VM_KEY(pgscan_kswapd_high),   VM_KEY(pgscan_kswapd_normal),
    VM_KEY(pgscan_kswapd_dma),  VM_KEY(pgscan_direct_high),   VM_KEY(pgscan_direct_normal),
    VM_KEY(pgscan_direct_dma),
};
#undef VM_KEY
constexpr int vm_column_count = sizeof vm_columns / sizeof vm_columns[0];
const int pages_now = 6;  // leading columns that are levels, not events

const tag_def vm_def = make_def(tags::vm);
const tag_decl* const vm_tags[] = {&tags::vm};

// --- the section's steps

void vm_read() { st.status = read_vmstat(); }

void vm_derive() {
    vm_figures& f = st.fig;
    f.status = st.status;
    f.first = st.status != -1 && st.first_time;
    if (f.first) st.first_time = 0;
    // Differences as the counters wrap: one that went down shows negative.
    for (int i = 0; i < vm_column_count; i++) {
        vm_field c = vm_columns[i].field;
        f.shown.*c = i < pages_now ? p->vm.*c : counter_diff(p->vm.*c, q->vm.*c);
    }
}

void vm_draw() {
    const vm_figures& f = st.fig;
    title_bar(padpage, "Virtual-Memory");
    if (f.status == -1) {
        mvwprintw(padpage, 2, 2, "Virtual Memory stats not supported with this kernel");
        mvwprintw(padpage, 3, 2, "/proc/vmstat only seems to appear in 2.6 onwards");
    } else if (f.first) {
        mvwprintw(padpage, 2, 2, "Please wait - collecting data");
    } else {
        const vm_stat& v = f.shown;
        mvwprintw(padpage, 1, 0, "nr_dirty    =%9lld pgpgin      =%8lld", v.nr_dirty, v.pgpgin);
        mvwprintw(padpage, 2, 0, "nr_writeback=%9lld pgpgout     =%8lld", v.nr_writeback,
                  v.pgpgout);
        mvwprintw(padpage, 3, 0, "nr_unstable =%9lld pgpswpin    =%8lld", v.nr_unstable,
                  v.pswpin);
        mvwprintw(padpage, 4, 0, "nr_table_pgs=%9lld pgpswpout   =%8lld", v.nr_page_table_pages,
                  v.pswpout);
        mvwprintw(padpage, 5, 0, "nr_mapped   =%9lld pgfree      =%8lld", v.nr_mapped, v.pgfree);
        mvwprintw(padpage, 6, 0, "nr_slab     =%9lld pgactivate  =%8lld", v.nr_slab,
                  v.pgactivate);
        mvwprintw(padpage, 7, 0, "                       pgdeactivate=%8lld", v.pgdeactivate);
        mvwprintw(padpage, 8, 0, "allocstall  =%9lld pgfault     =%8lld  kswapd_steal     =%7lld",
                  v.allocstall, v.pgfault, v.kswapd_steal);
        mvwprintw(padpage, 9, 0, "pageoutrun  =%9lld pgmajfault  =%8lld  kswapd_inodesteal=%7lld",
                  v.pageoutrun, v.pgmajfault, v.kswapd_inodesteal);
        mvwprintw(padpage, 10, 0, "slabs_scanned=%8lld pgrotated   =%8lld  pginodesteal     =%7lld",
                  v.slabs_scanned, v.pgrotated, v.pginodesteal);
        mvwprintw(padpage, 1, 46, "              High Normal    DMA");
        mvwprintw(padpage, 2, 46, "alloc      %7lld%7lld%7lld", v.pgalloc_high, v.pgalloc_normal,
                  v.pgalloc_dma);
        mvwprintw(padpage, 3, 46, "refill     %7lld%7lld%7lld", v.pgrefill_high,
                  v.pgrefill_normal, v.pgrefill_dma);
        mvwprintw(padpage, 4, 46, "steal      %7lld%7lld%7lld", v.pgsteal_high, v.pgsteal_normal,
                  v.pgsteal_dma);
        mvwprintw(padpage, 5, 46, "scan_kswapd%7lld%7lld%7lld", v.pgscan_kswapd_high,
                  v.pgscan_kswapd_normal, v.pgscan_kswapd_dma);
        mvwprintw(padpage, 6, 46, "scan_direct%7lld%7lld%7lld", v.pgscan_direct_high,
                  v.pgscan_direct_normal, v.pgscan_direct_dma);
    }
    place_pad(padpage, 11);
}

void vm_rows() {
    const vm_figures& f = st.fig;
    // The row of the pass that found no file is still written.
    if (f.status == -1)
        g.show_vm = 0;
    else if (f.first)
        out().header(vm_def, nullptr);
    value v[vm_column_count];
    for (int i = 0; i < vm_column_count; i++) v[i] = f.shown.*vm_columns[i].field;
    out().row(vm_def, v);
}

}  // namespace

long long vm_value(char* const* line, int lines, const char* key) {
    key_index ix(vmstat_key);
    ix.refresh(line, lines + 1);
    return vmstat_value(ix, line, key);
}

int read_vmstat() {
    proc_read(P_VMSTAT);
    const proc_file& e = proc[P_VMSTAT];
    if (!e.read_this_interval || (e.lines == 0 && e.line[0][0] == '\0')) return -1;
    st.vmstat.refresh(e.line.data(), e.lines + 1);
    for (const vm_key& k : vm_keys) p->vm.*k.field = vmstat_value(st.vmstat, e.line.data(), k.key);
    return 1;
}

void vm_reset() { st = vm_state{}; }

const vm_figures& vm_derived() { return st.fig; }

namespace {
const section_pad vm_pads[] = {{&padpage, 20, 150, "Virtual-Memory"}};
const char* const vm_help[] = {"\tV   = Virtual Memory and Swap stats"};
const panel_words vm_words[] = {{9, 33, "V = Virtual Memory"}};
}  // namespace

const section vm_section = {
    .name = "vm",
    .enabled = [] { return g.show_vm != 0; },
    .read = vm_read,
    .derive = vm_derive,
    .draw = vm_draw,
    .rows = vm_rows,
    .first_pass = [] { st.first_time = 1; },
    .reset = vm_reset,
    .show = &g.show_vm,
    .capture_show = 1,
    .keys = "V",
    .pads = vm_pads,
    .rates = true,
    .help_rank = 7,
    .help_lines = vm_help,
    .panel_help = vm_words,
    .tags = vm_tags,
};

}  // namespace vrix
