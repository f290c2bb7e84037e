#include "sections/table.h"

#include <iterator>

#include "capture/config.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/lparcfg.h"
#include "model/state.h"
#include "screen/keys.h"
#include "screen/resources.h"
#include "screen/screen.h"
#include "screen/texts.h"
#include "sections/cpu.h"
#include "sections/jfs.h"
#include "sections/dgroup.h"
#include "sections/disk.h"
#include "sections/kernel.h"
#include "sections/longterm.h"
#include "sections/lpar.h"
#include "sections/mem.h"
#include "sections/net.h"
#include "sections/nfs.h"
#include "sections/top.h"
#include "sections/verbose.h"
#include "sections/vm.h"

namespace vrix {

namespace {
const section help_section = {
    "help", [] { return g.show_help != 0 && g.cursed != 0; }, nullptr, nullptr, help_step,
    nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
const section resources_section = {
    "resources", [] { return g.show_cpu != 0 && g.cursed != 0; }, nullptr, nullptr,
    resources_step, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace

// The fixed order of a pass. A section that is not built yet has no entry;
// each one slots in at its place.
const section* const section_table[] = {
    &verbose_section,
    &help_section, &resources_section, &longterm_section, &cpu_section, &lpar_section,
    &mem_section,  &large_section,     &vm_section,       &kernel_section, &nfs_section,
    &net_section,  &neterr_section,    &jfs_section,
    &disk_section,
    &dgroup_section,
    &top_section,
};
const int section_count = sizeof section_table / sizeof section_table[0];

void pass_start_sections() {
    for (const section* s : section_table)
        if (s->pass_start) s->pass_start();
}

namespace {

// The panels of the sections that show rates, with what they show while a
// pass has no true previous reading. Levels (memory, filesystems) are true
// at once and are not listed; nor is the LPAR data, which every pass reads.
struct rate_panel {
    WINDOW** pad;
    const char* title;
    bool (*shown)();  // null: whenever the section is visited
};
struct rate_section {
    const section* s;
    bool startup_read;        // initial_fill reads its source
    rate_panel panels[2];
    const section* follows = nullptr;  // derives from that one's figures: waits when it waits
    // The section's own wait for its first drawing, which this wait stands for:
    // one wait, not two, when a panel first comes on mid-run.
    void (*waited)() = nullptr;
    // Its panel takes the rows left in its column: it must know the column
    // before it draws. Any other panel is placed by its rows of this pass.
    bool fills_column = false;
};
bool smp_shown() { return g.show_smp != 0; }
bool map_shown() { return g.show_diskmap != 0; }
bool disk_io_shown() { return g.show_disk != 0; }
const rate_section rate_sections[] = {
    {&longterm_section, true, {{&padlong, "CPU Long-Term", nullptr}}},
    {&cpu_section, true, {{&padsmp, "CPU Utilisation", smp_shown}}, nullptr, cpu_waited},
    {&vm_section, false, {{&padpage, "Virtual-Memory", nullptr}}},
    {&kernel_section, true, {{&padker, "Kernel Stats", nullptr}}},
    {&nfs_section, false,
     {{&padnfs, "Network Filesystem (NFS) I/O Operations per second", nullptr}}},
    {&net_section, true, {{&padnet, "Network I/O", nullptr}}},
    {&disk_section, true,
     {{&padmap, "Disk %Busy Map", map_shown}, {&paddisk, "Disk I/O", disk_io_shown}},
     nullptr, [] { disk_first_time_take(); }},
    {&dgroup_section, false, {{&paddg, "Disk-Group-I/O", nullptr}}, &disk_section},
    {&top_section, false, {{&padtop, "Top Processes", nullptr}}, nullptr, nullptr, true},
};

const rate_section* rates_of(const section* s) {
    for (const rate_section& r : rate_sections)
        if (r.s == s) return &r;
    return nullptr;
}

constexpr int never = -1;
int visits = 0;                     // passes visited so far
int last_visit[std::size(section_table)];  // the pass each section last ran in
bool waits[std::size(section_table)];       // it shows no figures in this pass

void forget_visits() {
    visits = 0;
    for (int& v : last_visit) v = never;
}

// Its previous reading is older than the previous pass: p against q would be
// several intervals over one interval's seconds. (A section never run yet
// guards its own first pass.)
bool reading_is_old(int i) { return last_visit[i] != never && last_visit[i] != visits - 1; }

bool must_wait(int i, const rate_section& r) {
    if (!r.follows) return reading_is_old(i);
    for (int k = 0; k < i; k++)
        if (section_table[k] == r.follows) return waits[k];
    return false;
}

bool is_shown(const rate_panel& panel) { return panel.pad && (!panel.shown || panel.shown()); }

// A panel that sizes itself to the rows left must know its column first.
void place_ahead(const rate_section& r) {
    for (const rate_panel& panel : r.panels)
        if (is_shown(panel)) return panel_ahead(*panel.pad);
}

void draw_waiting(const rate_section& r) {
    for (const rate_panel& panel : r.panels)
        if (is_shown(panel)) wait_panel(*panel.pad, panel.title);
    if (r.waited) r.waited();
}

}  // namespace

void visit_sections(void (*between)()) {
    visits++;
    for (int i = 0; i < section_count; i++) {
        const section* s = section_table[i];
        waits[i] = false;
        if (s->enabled()) {
            const rate_section* r = rates_of(s);
            if (g.cursed && r && r->fills_column) place_ahead(*r);
            if (s->read) s->read();
            // Taken into p all the same, so the next pass has a true previous
            // reading. A capture row is due every pass, and its flags do not
            // change mid-run: there the rows go on from the figures as always.
            waits[i] = g.cursed && r && must_wait(i, *r);
            if (waits[i]) {
                draw_waiting(*r);
            } else {
                if (s->derive) s->derive();
                void (*present)() = g.cursed ? s->draw : s->rows;
                if (present) present();
            }
            last_visit[i] = visits;
        }
        if (between) between();
    }
}

void write_section_headers() {
    int last = 0;
    for (const section* s : section_table)
        if (s->header_rank > last) last = s->header_rank;
    for (int rank = 1; rank <= last; rank++)
        for (const section* s : section_table)
            if (s->header_rank == rank && s->header_rows) s->header_rows();
}

void set_first_pass_flags() {
    for (const section* s : section_table)
        if (s->first_pass) s->first_pass();
    lparcfg.timebase = -1;
    // The header rows took a reading; pass 1 takes its own, so its LPAR
    // differences span the same time as its elapsed seconds.
    lparcfg_processed = 0;
}

namespace {
void on_key(char c) {
    for (const section* s : section_table)
        if (s->key) s->key(c);
}
}  // namespace

void reset_sections() {
    section_key = on_key;
    forget_visits();
    for (const section* s : section_table)
        if (s->reset) s->reset();
    keys_reset();
}

void initial_fill() {
    switcher();
    p->time = doubletime();
    q->time = doubletime();
    find_release();
    get_cpu_cnt();
    g.old_cpus = g.max_cpus = g.cpus;
    cpu_tables(g.cpus);
    proc_read(P_STAT);
    proc_cpu();
    proc_read(P_UPTIME);
    proc_read(P_LOADAVG);
    proc_kernel();
    q->cpu_total = p->cpu_total;
    cpu_peak.assign(g.max_cpus + 1, 0.0);
    net_start();
    disk_initial();
    if (g.dgroup_loaded == 1) load_dgroup();
    if (!g.cursed) {
        read_vmstat();
        proc_mem();
        proc_lparcfg();
    }
    switcher();
    // These readings are the previous ones of pass 1.
    for (int i = 0; i < section_count; i++) {
        const rate_section* r = rates_of(section_table[i]);
        if (r && r->startup_read) last_visit[i] = visits;
    }
}

}  // namespace vrix
