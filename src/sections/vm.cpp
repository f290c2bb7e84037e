/*
 * Reads "/proc/vmstat" into a record, turns the records into the figures of one pass, and gives
 * these to a screen panel and to the VM rows of the capture. The steps share one static state and
 * depend on their order: vm_read leaves the status, vm_derive builds st.fig from it, and vm_draw
 * and vm_rows then work from st.fig. Replay fills st.fig from a recorded row instead, so the same
 * drawing code serves both. Two tables pairing names with member pointers drive the reading, the
 * differences, the rows and the replay.
 */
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
#include "sections/replay.h"

namespace vrix {

namespace {

// The key is what comes before the first blank. A line without a blank (or
// without text) cannot match, as a key must be followed by one: it gets one
// NUL, a key no C string equals.
std::string_view vmstat_key(const char* l) {
    const char* b = l ? strchr(l, ' ') : nullptr;
    return b ? std::string_view(l, static_cast<size_t>(b - l)) : std::string_view("", 1);
}

// first_time stays 1 until a reading succeeds, so a failed read does not use up the first pass.
// The key index is kept here so that one object is refreshed at each reading.
struct vm_state {
    int status = 1;
    int first_time = 1;
    key_index vmstat{vmstat_key};
    vm_figures fig;
};
vm_state st;

// `line` must be the array `ix` was last refreshed from, because the index it returns is used on
// it directly. For the key "pgfault" and the line "pgfault 1234" the number starts at offset 7 + 1
// and the result is 1234. A missing key gives -1 quietly; a key without a number also gives -1,
// but with a message.
long long vmstat_value(const key_index& ix, const char* const* line, const char* key) {
    int i = ix.exact(key);
    if (i < 0) return -1;
    const char* l = line[i];
    const char* start = l + strlen(key) + 1;
    char* end = nullptr;
    long long v = strtoll(start, &end, 10);
    // strtoll leaves `end` at the start when it found no digits, which tells a bad line from a
    // true 0.
    if (end == start) {
        user_message("%s has an unexpected format: >%s<\n", "/proc/vmstat", l);
        return -1;
    }
    return v;
}

// A pointer to member lets one loop visit the fields of any vm_stat record by table index.
typedef long long vm_stat::*vm_field;
struct vm_key {
    const char* key;
    vm_field field;
};

// The text of the key is made from the member's name, so the two cannot differ; a member must be
// spelled exactly as the kernel spells the key.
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
// 37 at present, the size of vm_figures::absent, which is indexed by the same column numbers; both
// have to change together.
constexpr int vm_column_count = sizeof vm_columns / sizeof vm_columns[0];
// This relies on the order of vm_columns: nr_slab is index 5, the last level, and pgpgin index 6,
// the first event. An event moved into the first six would be shown as its running total.
const int pages_now = 6;  // leading columns that are levels, not events

const tag_def vm_def = make_def(tags::vm);
const tag_decl* const vm_tags[] = {&tags::vm};

// --- the section's steps

void vm_read() { st.status = read_vmstat(); }

// Must run after vm_read and before the panel or the row is made. After a failed read the figures
// are still computed, but vm_draw and vm_rows test the status first and do not use them.
void vm_derive() {
    vm_figures& f = st.fig;
    f.status = st.status;
    // A failed read is not a first reading: `first` stays false and first_time stays set for the
    // next good one.
    f.first = st.status != -1 && st.first_time;
    if (f.first) st.first_time = 0;
    // Taken after first_time is cleared, so it is already true in the pass whose vm_rows writes
    // the header. It stays false while no reading has succeeded.
    f.headed = !st.first_time;
    // Differences as the counters wrap: one that went down shows negative.
    for (int i = 0; i < vm_column_count; i++) {
        vm_field c = vm_columns[i].field;
        // Levels are copied from the current record; for events the earlier record is subtracted,
        // so a counter going from 100 to 130 shows 30.
        f.shown.*c = i < pages_now ? p->vm.*c : counter_diff(p->vm.*c, q->vm.*c);
    }
}

// A figure in `width` columns, or "n/a" there when the rows did not give it.
struct vm_text {
    char buf[32];
    // `shown` is reached by member but `absent` by column number, so the column has to be searched
    // for first. A field that is in no column is printed as a number.
    vm_text(const vm_figures& f, vm_field c, int width) {
        int i = 0;
        while (i < vm_column_count && vm_columns[i].field != c) i++;
        if (i < vm_column_count && f.absent[i])
            snprintf(buf, sizeof buf, "%*s", width, "n/a");
        else
            snprintf(buf, sizeof buf, "%*lld", width, f.shown.*c);
    }
    // The pointer is into this object, so it is good only while the object lives. A temporary in
    // an argument list lasts until the whole call is done, which is long enough for mvwprintw.
    operator const char*() const { return buf; }
};

// Three cases: no file, a first reading with nothing to subtract from, and figures. A replayed row
// takes the third, since vm_replay starts from a default vm_figures with status 1 and first false.
void vm_draw() {
    const vm_figures& f = st.fig;
    title_bar(padpage, "Virtual-Memory");
    if (f.status == -1) {
        mvwprintw(padpage, 2, 2, "Virtual Memory stats not supported with this kernel");
        mvwprintw(padpage, 3, 2, "/proc/vmstat only seems to appear in 2.6 onwards");
    } else if (f.first) {
        mvwprintw(padpage, 2, 2, "Please wait - collecting data");
    } else {
        using v = vm_stat;
        // The unary + at each use forces the conversion to const char*. Without it the class
        // object itself would be passed through the variable arguments, where %s needs a pointer.
        auto n = [&](vm_field c, int w) { return vm_text(f, c, w); };
        mvwprintw(padpage, 1, 0, "nr_dirty    =%s pgpgin      =%s", +n(&v::nr_dirty, 9),
                  +n(&v::pgpgin, 8));
        mvwprintw(padpage, 2, 0, "nr_writeback=%s pgpgout     =%s", +n(&v::nr_writeback, 9),
                  +n(&v::pgpgout, 8));
        mvwprintw(padpage, 3, 0, "nr_unstable =%s pgpswpin    =%s", +n(&v::nr_unstable, 9),
                  +n(&v::pswpin, 8));
        mvwprintw(padpage, 4, 0, "nr_table_pgs=%s pgpswpout   =%s",
                  +n(&v::nr_page_table_pages, 9), +n(&v::pswpout, 8));
        mvwprintw(padpage, 5, 0, "nr_mapped   =%s pgfree      =%s", +n(&v::nr_mapped, 9),
                  +n(&v::pgfree, 8));
        mvwprintw(padpage, 6, 0, "nr_slab     =%s pgactivate  =%s", +n(&v::nr_slab, 9),
                  +n(&v::pgactivate, 8));
        mvwprintw(padpage, 7, 0, "                       pgdeactivate=%s",
                  +n(&v::pgdeactivate, 8));
        mvwprintw(padpage, 8, 0, "allocstall  =%s pgfault     =%s  kswapd_steal     =%s",
                  +n(&v::allocstall, 9), +n(&v::pgfault, 8), +n(&v::kswapd_steal, 7));
        mvwprintw(padpage, 9, 0, "pageoutrun  =%s pgmajfault  =%s  kswapd_inodesteal=%s",
                  +n(&v::pageoutrun, 9), +n(&v::pgmajfault, 8), +n(&v::kswapd_inodesteal, 7));
        // The first label is one character longer than those above, so its figure gets 8 columns
        // instead of 9 and the next label stays aligned.
        mvwprintw(padpage, 10, 0, "slabs_scanned=%s pgrotated   =%s  pginodesteal     =%s",
                  +n(&v::slabs_scanned, 8), +n(&v::pgrotated, 8), +n(&v::pginodesteal, 7));
        // The left block is 13 + 9 + 14 + 8 = 44 columns wide in rows 1 to 6, so the zone table
        // can start at 46. Its row labels take 11 columns and each figure 7, which puts the right
        // edge of "High" at 18.
        mvwprintw(padpage, 1, 46, "              High Normal    DMA");
        mvwprintw(padpage, 2, 46, "alloc      %s%s%s", +n(&v::pgalloc_high, 7),
                  +n(&v::pgalloc_normal, 7), +n(&v::pgalloc_dma, 7));
        mvwprintw(padpage, 3, 46, "refill     %s%s%s", +n(&v::pgrefill_high, 7),
                  +n(&v::pgrefill_normal, 7), +n(&v::pgrefill_dma, 7));
        mvwprintw(padpage, 4, 46, "steal      %s%s%s", +n(&v::pgsteal_high, 7),
                  +n(&v::pgsteal_normal, 7), +n(&v::pgsteal_dma, 7));
        mvwprintw(padpage, 5, 46, "scan_kswapd%s%s%s", +n(&v::pgscan_kswapd_high, 7),
                  +n(&v::pgscan_kswapd_normal, 7), +n(&v::pgscan_kswapd_dma, 7));
        mvwprintw(padpage, 6, 46, "scan_direct%s%s%s", +n(&v::pgscan_direct_high, 7),
                  +n(&v::pgscan_direct_normal, 7), +n(&v::pgscan_direct_dma, 7));
    }
    // Title row 0 and figures down to row 10 make 11; the shorter messages take the same height.
    place_pad(padpage, 11);
}

// Replay: the VM row of the snapshot, by column name. A row written when the
// file could not be read has no header: it carries nothing.
const char* vm_replay(const capture_file& snap, bool) {
    const capture_row* r = first_row(snap, "VM");
    const auto t = snap.tags.find("VM");
    // The row is tested first, because `t` may be end() when the snapshot has no VM tag. The empty
    // string reports that there is nothing to show, nullptr below that the figures are filled.
    if (!r || !t->second.columns_of(*r)) return "";
    vm_figures& f = st.fig;
    // Clears what an earlier snapshot left, including its absent marks.
    f = vm_figures{};
    for (int i = 0; i < vm_column_count; i++) {
        double x = 0;
        // The second test runs only once a value was found, as it needs x. A column that fails
        // either test keeps 0 in `shown`, but vm_text looks at `absent` first and prints "n/a".
        bool got = replay_value(snap, "VM", *r, vm_columns[i].key, x) &&
                   !not_available("VM", vm_columns[i].key, x);
        f.absent[i] = !got;
        f.shown.*vm_columns[i].field = got ? clamp_cast<long long>(x) : 0;
    }
    return nullptr;
}

// The header goes out ahead of the first row, in the pass where `first` is set. Values are placed
// by position, so vm_columns has to follow the column order of tags::vm; replay goes by name
// instead.
void vm_rows() {
    const vm_figures& f = st.fig;
    value v[vm_column_count];
    if (f.status == -1) {
        // The file is gone: its last row says so with empty fields, where
        // zeros or the old reading would pass for figures. With no header
        // yet, no row.
        g.show_vm = 0;
        // The section is switched off before this return, so it goes off with or without a last
        // row.
        if (!f.headed) return;
        for (value& x : v) x = value::missing();
        out().row(vm_def, v);
        return;
    }
    if (f.first) out().header(vm_def, nullptr);
    for (int i = 0; i < vm_column_count; i++) v[i] = f.shown.*vm_columns[i].field;
    out().row(vm_def, v);
}

}  // namespace

// `lines` is the index of the last line, hence the + 1: a single line is passed as 0. The index is
// built for this one lookup, whereas read_vmstat shares one among its keys.
long long vm_value(char* const* line, int lines, const char* key) {
    key_index ix(vmstat_key);
    ix.refresh(line, lines + 1);
    return vmstat_value(ix, line, key);
}

int read_vmstat() {
    proc_read(P_VMSTAT);
    const proc_file& e = proc[P_VMSTAT];
    // A count of 0 can still mean one line, at index 0, so the file counts as empty only when that
    // line has no text either.
    if (!e.read_this_interval || (e.lines == 0 && e.line[0][0] == '\0')) return -1;
    // The index must be refreshed from the lines just read before any lookup. A key this kernel
    // lacks is stored as -1.
    st.vmstat.refresh(e.line.data(), e.lines + 1);
    for (const vm_key& k : vm_keys) p->vm.*k.field = vmstat_value(st.vmstat, e.line.data(), k.key);
    return 1;
}

// Also sets first_time again, so the next good reading writes a new header.
void vm_reset() { st = vm_state{}; }

// A reference to the live figures: the next derive, replay or reset changes what the caller sees.
const vm_figures& vm_derived() { return st.fig; }

namespace {
const section_pad vm_pads[] = {{&padpage, 20, 150, "Virtual-Memory"}};
const char* const vm_help[] = {"\tV   = Virtual Memory and Swap stats"};
const panel_words vm_words[] = {{9, 33, "V = Virtual Memory"}};
}  // namespace

// first_pass only arms first_time again and keeps the figures, while reset drops the whole state.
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
    .replay = vm_replay,
    .panel_title = "Virtual-Memory",
};

}  // namespace vrix
