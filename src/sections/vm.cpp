#include "sections/vm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/capture.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"

namespace vrix {

int vm_first_time = 1;

void vm_reset() { vm_first_time = 1; }

long long vm_value(char* const* line, int lines, const char* key) {
    size_t n = strlen(key);
    for (int i = 0; i <= lines; i++) {
        const char* l = line[i];
        // The blank after the key keeps "pgsteal_normal" off "pgsteal_normal_foo".
        if (!l || strncmp(l, key, n) != 0 || l[n] != ' ') continue;
        char* end = nullptr;
        long long v = strtoll(l + n + 1, &end, 10);
        if (end == l + n + 1) {
            fprintf(stderr, "%s has an unexpected format: >%s<\n", "/proc/vmstat", l);
            return -1;
        }
        return v;
    }
    return -1;
}

long long get_vm_value(const char* key) {
    const proc_file& e = proc[P_VMSTAT];
    if (e.line.empty()) return -1;  // before the cache is set up
    return vm_value(e.line.data(), e.lines, key);
}

namespace {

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
const int pages_now = 6;  // leading columns that are levels, not events

long long delta(vm_field f) { return p->vm.*f - q->vm.*f; }

void vm_panel(int status) {
    title_bar(padpage, "Virtual-Memory");
    if (status == -1) {
        mvwprintw(padpage, 2, 2, "Virtual Memory stats not supported with this kernel");
        mvwprintw(padpage, 3, 2, "/proc/vmstat only seems to appear in 2.6 onwards");
    } else if (vm_first_time) {
        mvwprintw(padpage, 2, 2, "Please wait - collecting data");
        vm_first_time = 0;
    } else {
        const vm_stat& v = p->vm;
        using s = vm_stat;
        mvwprintw(padpage, 1, 0, "nr_dirty    =%9lld pgpgin      =%8lld", v.nr_dirty, delta(&s::pgpgin));
        mvwprintw(padpage, 2, 0, "nr_writeback=%9lld pgpgout     =%8lld", v.nr_writeback,
                  delta(&s::pgpgout));
        mvwprintw(padpage, 3, 0, "nr_unstable =%9lld pgpswpin    =%8lld", v.nr_unstable,
                  delta(&s::pswpin));
        mvwprintw(padpage, 4, 0, "nr_table_pgs=%9lld pgpswpout   =%8lld", v.nr_page_table_pages,
                  delta(&s::pswpout));
        mvwprintw(padpage, 5, 0, "nr_mapped   =%9lld pgfree      =%8lld", v.nr_mapped,
                  delta(&s::pgfree));
        mvwprintw(padpage, 6, 0, "nr_slab     =%9lld pgactivate  =%8lld", v.nr_slab,
                  delta(&s::pgactivate));
        mvwprintw(padpage, 7, 0, "                       pgdeactivate=%8lld", delta(&s::pgdeactivate));
        mvwprintw(padpage, 8, 0, "allocstall  =%9lld pgfault     =%8lld  kswapd_steal     =%7lld",
                  delta(&s::allocstall), delta(&s::pgfault), delta(&s::kswapd_steal));
        mvwprintw(padpage, 9, 0, "pageoutrun  =%9lld pgmajfault  =%8lld  kswapd_inodesteal=%7lld",
                  delta(&s::pageoutrun), delta(&s::pgmajfault), delta(&s::kswapd_inodesteal));
        mvwprintw(padpage, 10, 0, "slabs_scanned=%8lld pgrotated   =%8lld  pginodesteal     =%7lld",
                  delta(&s::slabs_scanned), delta(&s::pgrotated), delta(&s::pginodesteal));
        mvwprintw(padpage, 1, 46, "              High Normal    DMA");
        mvwprintw(padpage, 2, 46, "alloc      %7lld%7lld%7lld", delta(&s::pgalloc_high),
                  delta(&s::pgalloc_normal), delta(&s::pgalloc_dma));
        mvwprintw(padpage, 3, 46, "refill     %7lld%7lld%7lld", delta(&s::pgrefill_high),
                  delta(&s::pgrefill_normal), delta(&s::pgrefill_dma));
        mvwprintw(padpage, 4, 46, "steal      %7lld%7lld%7lld", delta(&s::pgsteal_high),
                  delta(&s::pgsteal_normal), delta(&s::pgsteal_dma));
        mvwprintw(padpage, 5, 46, "scan_kswapd%7lld%7lld%7lld", delta(&s::pgscan_kswapd_high),
                  delta(&s::pgscan_kswapd_normal), delta(&s::pgscan_kswapd_dma));
        mvwprintw(padpage, 6, 46, "scan_direct%7lld%7lld%7lld", delta(&s::pgscan_direct_high),
                  delta(&s::pgscan_direct_normal), delta(&s::pgscan_direct_dma));
    }
    place_pad(padpage, 11);
}

void vm_rows(int status) {
    if (status == -1) {
        g.show_vm = 0;
    } else if (vm_first_time) {
        fputs("VM,Paging and Virtual Memory", fp);
        for (const vm_key& c : vm_columns) fprintf(fp, ",%s", c.key);
        fputc('\n', fp);
        vm_first_time = 0;
    }
    fprintf(fp, g.show_rrd ? "rrdtool update vm.rrd %s" : "VM,%s", tag());
    char sep = g.show_rrd ? ':' : ',';
    int i = 0;
    for (const vm_key& c : vm_columns)
        fprintf(fp, "%c%lld", sep, i++ < pages_now ? p->vm.*c.field : delta(c.field));
    fputc('\n', fp);
}

}  // namespace

int read_vmstat() {
    proc_read(P_VMSTAT);
    const proc_file& e = proc[P_VMSTAT];
    if (!e.read_this_interval || (e.lines == 0 && e.line[0][0] == '\0')) return -1;
    for (const vm_key& k : vm_keys) p->vm.*k.field = get_vm_value(k.key);
    return 1;
}

void vm_step() {
    int status = read_vmstat();
    if (g.cursed)
        vm_panel(status);
    else
        vm_rows(status);
}

const section vm_section = {
    "vm", [] { return g.show_vm != 0; }, nullptr, nullptr, vm_step, vm_step, 0, nullptr,
    [] { vm_first_time = 1; }, vm_reset, nullptr, nullptr};

}  // namespace vrix
