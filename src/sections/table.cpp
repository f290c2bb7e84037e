#include "sections/table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/config.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/lparcfg.h"
#include "model/state.h"
#include "screen/keys.h"
#include "screen/resources.h"
#include "screen/screen.h"
#include "screen/texts.h"
#include "sections/cgroup.h"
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
#include "sections/psi.h"
#include "sections/resources_replay.h"
#include "sections/top.h"
#include "sections/verbose.h"
#include "sections/vm.h"

namespace vrix {

namespace {
const section_pad help_pads[] = {{&padhelp, 24, 150}};
const char* const help_lines[] = {"\th   = Online help information"};
const panel_words help_words[] = {{1, 0, "h = This help information"}};
const section help_section = {
    .name = "help",
    .enabled = [] { return g.show_help != 0 && g.cursed != 0; },
    .draw = help_step,
    .show = &g.show_help,
    .keys = "?Hh",
    .key =
        [](char c) {
            if (c != '?' && c != 'H' && c != 'h') return;  // a key all sections hear
            toggle(g.show_help);
            if (g.show_help) g.show_verbose = 0;  // the help takes the verbose panel's place
        },
    .pads = help_pads,
    .help_rank = 1,
    .help_lines = help_lines,
    .panel_help = help_words,
};

const section_pad resources_pads[] = {{&padcpu, 20, 150}};
const char* const resources_lines[] = {
    "\tr   = Machine type, machine name, cache details and OS version + LPAR"};
const panel_words resources_words[] = {
    {2, 0, "r = Extra CPU/cache/OS/kernel/hostname details + LPAR"}};
const section resources_section = {
    .name = "resources",
    .enabled = [] { return g.show_cpu != 0 && g.cursed != 0; },
    .draw = resources_step,
    .show = &g.show_cpu,
    .capture_show = 1,
    .keys = "Rr",
    .pads = resources_pads,
    .help_rank = 2,
    .help_lines = resources_lines,
    .panel_help = resources_words,
    .replay = resources_replay,
    .panel_title = "Linux and Processor Details",
};

// The fixed order of a pass: one line per section.
const section* const builtin_table[] = {
    &verbose_section,
    &help_section,
    &resources_section,
    &longterm_section,
    &cpu_section,
    &lpar_section,
    &mem_section,
    &large_section,
    &vm_section,
    &kernel_section,
    &psi_section,
    &nfs_section,
    &net_section,
    &neterr_section,
    &jfs_section,
    &disk_section,
    &verbose_disk_section,
    &dgroup_section,
    &top_section,
    &cgroup_section,
};
}  // namespace

std::span<const section* const> section_table = builtin_table;

void use_section_table(std::span<const section* const> table) {
    section_table = table;
    reset_sections();
}

void pass_start_sections() {
    for (const section* s : section_table)
        if (s->pass_start) s->pass_start();
}

namespace {

constexpr int never = -1;
int visits = 0;                // passes visited so far
std::vector<int> last_visit;   // the pass each section last ran in
std::vector<char> waits;       // it shows no figures in this pass

void forget_visits() {
    visits = 0;
    last_visit.assign(section_table.size(), never);
    waits.assign(section_table.size(), 0);
}

// Its previous reading is older than the previous pass: p against q would be
// several intervals over one interval's seconds. (A section never run yet
// guards its own first pass.)
bool reading_is_old(size_t i) { return last_visit[i] != never && last_visit[i] != visits - 1; }

bool must_wait(size_t i, const section& s) {
    if (!s.follows) return reading_is_old(i);
    for (size_t k = 0; k < i; k++)
        if (section_table[k] == s.follows) return waits[k] != 0;
    return false;
}

bool is_shown(const section_pad& panel) {
    return panel.pad && panel.wait_title && (!panel.shown || panel.shown());
}

// A panel that sizes itself to the rows left must know its column first.
void place_ahead(const section& s) {
    for (const section_pad& panel : s.pads)
        if (is_shown(panel)) return panel_ahead(*panel.pad);
}

void draw_waiting(const section& s) {
    for (const section_pad& panel : s.pads)
        if (is_shown(panel)) wait_panel(*panel.pad, panel.wait_title);
    if (s.waited) s.waited();
}

}  // namespace

void visit_sections(void (*between)()) {
    if (last_visit.size() != section_table.size()) forget_visits();
    visits++;
    for (size_t i = 0; i < section_table.size(); i++) {
        const section* s = section_table[i];
        waits[i] = 0;
        if (s->enabled()) {
            if (g.cursed && s->fills_column) place_ahead(*s);
            if (s->read) s->read();
            // Taken into p all the same, so the next pass has a true previous
            // reading. A capture row is due every pass, and its flags do not
            // change mid-run: there the rows go on from the figures as always.
            waits[i] = g.cursed && s->rates && must_wait(i, *s);
            if (waits[i]) {
                draw_waiting(*s);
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
bool owns(const char* keys, char c) { return keys && c != '\0' && strchr(keys, c); }

int owner_key(char c) {
    for (const section* s : section_table) {
        bool quiet = owns(s->quiet_keys, c);
        if (!quiet && !owns(s->keys, c)) continue;
        if (s->key)
            s->key(c);
        else if (s->show)
            toggle(*s->show);
        return quiet ? 0 : 1;
    }
    return -1;
}

void all_key(char c) {
    for (const section* s : section_table)
        if (s->key) s->key(c);
}

const section_help_texts& gather_help() {
    static section_help_texts texts;
    static std::span<const section* const> from;
    if (from.data() == section_table.data() && from.size() == section_table.size()) return texts;
    from = section_table;
    std::vector<const section*> by_rank;
    for (const section* s : section_table)
        if (s->help_rank > 0) by_rank.push_back(s);
    std::stable_sort(by_rank.begin(), by_rank.end(), [](const section* a, const section* b) {
        return a->help_rank < b->help_rank;
    });
    texts = section_help_texts{};
    for (const section* s : by_rank) texts.lines.insert(texts.lines.end(), s->help_lines.begin(), s->help_lines.end());
    for (const section* s : section_table)
        texts.panel.insert(texts.panel.end(), s->panel_help.begin(), s->panel_help.end());
    // Words further left first, so each row is built left to right.
    std::stable_sort(texts.panel.begin(), texts.panel.end(),
                     [](const panel_words& a, const panel_words& b) { return a.col < b.col; });
    return texts;
}

// The screen and the usage texts reach the table through these.
void route_to_table() {
    section_keys.owner = owner_key;
    section_keys.all = all_key;
    section_help = gather_help;
}
// `-h` comes before any reset: the help is the table's from the start.
[[maybe_unused]] const bool routed = (route_to_table(), true);
}  // namespace

void make_section_pads() {
    for (const section* s : section_table)
        for (const section_pad& pad : s->pads)
            if (pad.pad && !*pad.pad) *pad.pad = newpad(pad.rows, pad.cols);
}

void capture_defaults() {
    for (const section* s : section_table)
        if (s->show && s->capture_show >= 0) *s->show = s->capture_show;
}

void reset_sections() {
    route_to_table();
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
    if (last_visit.size() != section_table.size()) forget_visits();
    for (size_t i = 0; i < section_table.size(); i++)
        if (section_table[i]->rates && section_table[i]->startup_read) last_visit[i] = visits;
}

}  // namespace vrix
