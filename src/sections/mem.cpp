#include "sections/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/capture.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/lpar.h"

namespace vrix {

int first_huge = 1;
long long huge_peak = 0;

void mem_reset() {
    first_huge = 1;
    huge_peak = 0;
}

long long mem_search(char* const* line, int lines, const char* key) {
    size_t n = strlen(key);
    for (int i = 0; i <= lines; i++) {
        const char* l = line[i];
        if (!l || strncmp(l, key, n) != 0) continue;
        const char* s = l + n;
        while (*s > '8') s++;  // passes over the colon
        return strtoll(s, nullptr, 10);
    }
    return -1;
}

long long proc_mem_search(const char* key) {
    const proc_file& e = proc[P_MEMINFO];
    if (e.line.empty()) return -1;  // before the cache is set up
    return mem_search(e.line.data(), e.lines, key);
}

namespace {

struct mem_key {
    const char* key;
    long long mem_stat::*field;
};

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

// KB to MB.
double mb(long long kb) { return static_cast<double>(kb) * 0.0009765625; }

float free_percent(long long free, long long total) {
    if (free == 0) return 0.0f;
    return static_cast<float>(free) * 100.0f / static_cast<float>(total);
}

void mem_panel() {
    const mem_stat& m = p->mem;
    title_bar(padmem, "Memory Stats");
    mvwprintw(padmem, 1, 1, "               RAM     High      Low     Swap");
    mvwprintw(padmem, 2, 1, "Total MB    %8.1f %8.1f %8.1f %8.1f ", mb(m.memtotal),
              mb(m.hightotal), mb(m.lowtotal), mb(m.swaptotal));
    mvwprintw(padmem, 3, 1, "Free  MB    %8.1f %8.1f %8.1f %8.1f ", mb(m.memfree),
              mb(m.highfree), mb(m.lowfree), mb(m.swapfree));
    mvwprintw(padmem, 4, 1, "Free Percent %7.1f%% %7.1f%% %7.1f%% %7.1f%% ",
              free_percent(m.memfree, m.memtotal), free_percent(m.highfree, m.hightotal),
              free_percent(m.lowfree, m.lowtotal), free_percent(m.swapfree, m.swaptotal));
    mvwprintw(padmem, 5, 1, "            MB                  MB                  MB");
    mvwprintw(padmem, 6, 1, "                     Cached=%8.1f     Active=%8.1f", mb(m.cached),
              mb(m.active));
    mvwprintw(padmem, 7, 1, "Buffers=%8.1f Swapcached=%8.1f  Inactive =%8.1f", mb(m.buffers),
              mb(m.swapcached), mb(m.inactive));
    mvwprintw(padmem, 8, 1, "Dirty  =%8.1f Writeback =%8.1f  Mapped   =%8.1f", mb(m.dirty),
              mb(m.writeback), mb(m.mapped));
    mvwprintw(padmem, 9, 1, "Slab   =%8.1f Commit_AS =%8.1f PageTables=%8.1f", mb(m.slab),
              mb(m.committed_as), mb(m.pagetables));
    if (!g.show_lpar) proc_lparcfg();
    if (!lparcfg.cmo_enabled) {
        mvwprintw(padmem, 10, 1, "AMS is not active");
    } else {
        const lparcfg_rec& l = lparcfg;
        mvwprintw(padmem, 10, 1,
                  "AMS id=%d Weight=%-3d pmem=%ldMB hpi=%.1f/s hpit=%.1f(sec) Pool=%ldMB "
                  "Loan=%ldKB     ",
                  l.entitled_memory_pool_number, l.entitled_memory_weight,
                  l.backing_memory / 1048576, static_cast<double>(l.cmo_faults_diff) / g.elapsed,
                  static_cast<double>(l.cmo_fault_time_usec_diff) / 1000.0 / 1000.0 / g.elapsed,
                  l.entitled_memory_pool_size / 1048576, l.entitled_memory_loan_request / 1024);
    }
    place_pad(padmem, 11);
}

void mem_rows() {
    const mem_stat& m = p->mem;
    const char* form =
        g.show_rrd ? "rrdtool update mem.rrd %s:%.1f:%.1f:%.1f:%.1f:%.1f:%.1f:%.1f:%.1f:%.1f:%.1f:"
                     "%.1f:%.1f:%.1f:%.1f:%.1f\n"
                   : "MEM,%s,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,"
                     "%.1f\n";
    fprintf(fp, form, tag(), mb(m.memtotal), mb(m.hightotal), mb(m.lowtotal), mb(m.swaptotal),
            mb(m.memfree), mb(m.highfree), mb(m.lowfree), mb(m.swapfree), mb(m.memshared),
            mb(m.cached), mb(m.active), -1.0, mb(m.buffers), mb(m.swapcached), mb(m.inactive));
    if (g.show_rrd || !lparcfg.cmo_enabled) return;
    const lparcfg_rec& l = lparcfg;
    float hpit = static_cast<float>(l.cmo_fault_time_usec_diff) / 1000.0f / 1000.0f;
    float pmem = static_cast<float>(l.backing_memory) * (1.0f / 1024) * (1.0f / 1024);
    fprintf(fp, "MEMAMS,%s,%d,%d,%.1f,%.3lf,0,0,0,%.1f,%ld,%ld,%ld\n", tag(),
            l.entitled_memory_pool_number, l.entitled_memory_weight,
            static_cast<double>(l.cmo_faults_diff) / g.elapsed, hpit / g.elapsed,
            static_cast<double>(pmem), l.cmo_page_size / 1024, l.entitled_memory_pool_size / 1048576,
            l.entitled_memory_loan_request / 1024);
}

void large_panel() {
    const mem_stat& m = p->mem;
    title_bar(padlarge, "Large (Huge) Page Stats");
    if (m.hugetotal < 1) {
        mvwprintw(padlarge, 1, 1, " There are no Huge Pages");
        mvwprintw(padlarge, 2, 1, " - see /proc/meminfo");
    } else {
        long long used = m.hugetotal - m.hugefree;
        if (used > huge_peak) huge_peak = used;
        float total = static_cast<float>(m.hugetotal);
        mvwprintw(padlarge, 1, 1, "Total Pages=%7lld   100.0%%   Huge Page Size =%lld KB",
                  m.hugetotal, m.hugesize);
        mvwprintw(padlarge, 2, 1, "Used  Pages=%7lld   %5.1f%%   Used Pages Peak=%-8lld", used,
                  static_cast<double>(static_cast<float>(used) / total * 100.0f), huge_peak);
        mvwprintw(padlarge, 3, 1, "Free  Pages=%7lld   %5.1f%%", m.hugefree,
                  static_cast<double>(static_cast<float>(m.hugefree) / total * 100.0f));
    }
    place_pad(padlarge, 4);
}

void large_rows() {
    const mem_stat& m = p->mem;
    if (m.hugetotal <= 0) return;
    if (first_huge) {
        first_huge = 0;
        fprintf(fp, "HUGEPAGES,Huge Page Use %s,HugeTotal,HugeFree,HugeSizeMB\n",
                g.run_name.c_str());
    }
    fprintf(fp, "HUGEPAGES,%s,%lld,%lld,%.1f\n", tag(), m.hugetotal, m.hugefree, mb(m.hugesize));
}

}  // namespace

void proc_mem() {
    proc_read(P_MEMINFO);
    for (const mem_key& k : mem_keys) p->mem.*k.field = proc_mem_search(k.key);
}

void mem_header_rows() {
    fprintf(fp,
            "MEM,Memory MB %s,memtotal,hightotal,lowtotal,swaptotal,memfree,highfree,lowfree,"
            "swapfree,memshared,cached,active,bigfree,buffers,swapcached,inactive\n",
            g.run_name.c_str());
    proc_lparcfg();
    if (lparcfg.cmo_enabled)
        fprintf(fp,
                "MEMAMS,AMS %s,Poolid,Weight,Hypervisor-Page-in/s,HypervisorTime(seconds),"
                "not_available_1,not_available_2,not_available_3,Physical-Memory(MB),"
                "Page-Size(KB),Pool-Size(MB),Loan-Request(KB)\n",
                g.run_name.c_str());
}

void mem_step() {
    proc_mem();
    if (g.cursed)
        mem_panel();
    else
        mem_rows();
}

void large_step() {
    proc_mem();
    if (g.cursed)
        large_panel();
    else
        large_rows();
}

const section mem_section = {
    "memory", [] { return g.show_memory != 0; }, nullptr, nullptr, mem_step, mem_step, 2,
    mem_header_rows, nullptr, mem_reset, nullptr, nullptr};
const section large_section = {
    "large", [] { return g.show_large != 0; }, nullptr, nullptr, large_step, large_step, 0,
    nullptr, nullptr, nullptr,
    [](char c) {
        if (c == '0') huge_peak = 0;
    },
    nullptr};

}  // namespace vrix
