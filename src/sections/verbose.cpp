#include "sections/verbose.h"

#include <string>

#include "sections/disk.h"

#include "model/state.h"
#include "screen/screen.h"
#include "sections/cpu.h"
#include "sections/replay.h"

namespace vrix {

namespace {

void rating(int row, int pair, const char* text) {
    colour_on(padverb, pair);
    mvwprintw(padverb, row, 0, "%s", text);
    colour_off(padverb);
}

void verbose_heading() {
    title_bar(padverb, "Verbose Mode");
    mvwprintw(padverb, 1, 0, " Code    Resource            Stats   Now\tWarn\tDanger ");
    g.x += 6;
}

// Replay: the checks from a snapshot's CPU_ALL and DISKBUSY rows.
struct replayed_checks {
    bool on = false;
    bool cpu = false, disk = false;  // the snapshot holds them
    double cpu_busy = 0, disk_busy = 0;
    std::string disk_name;
};
replayed_checks rp;

const char* replay_checks(const capture_file& snap, bool first_visit) {
    rp = replayed_checks{};
    rp.on = true;
    const capture_row* all = first_row(snap, "CPU_ALL");
    double user = 0, sys = 0;
    rp.cpu = all && replay_value(snap, "CPU_ALL", *all, "User%", user) &&
             replay_value(snap, "CPU_ALL", *all, "Sys%", sys);
    rp.cpu_busy = user + sys;
    rp.disk = disk_replay(snap, first_visit);
    rp.disk_busy = disk_top_busy();
    rp.disk_name = disk_top_name();
    return nullptr;
}

void draw_checks() {
    if (!rp.on) return verbose_checks(verbose_cpu_busy(), disk_top_busy(), disk_top_name());
    verbose_checks(rp.cpu_busy, rp.disk_busy, rp.disk_name.c_str());
    // Said in place of a check whose rows the snapshot lacks.
    if (!rp.cpu) {
        wmove(padverb, 2, 0);
        wclrtoeol(padverb);
        mvwprintw(padverb, 2, 8, "-> CPU               %%busy: %s", not_captured_text);
    }
    if (!rp.disk) {
        wmove(padverb, 3, 0);
        wclrtoeol(padverb);
        mvwprintw(padverb, 3, 8, "-> Top Disk          %%busy: %s", not_captured_text);
    }
}

}  // namespace

namespace {
const section_pad verbose_pads[] = {{&padverb, 8, 150}};
// The checks draw into the heading's pad (made once, by the heading's entry).
const section_pad verbose_check_pads[] = {{&padverb, 8, 150}};
const char* const verbose_help[] = {"\tv   = Verbose mode - tries to make recommendations"};
const panel_words verbose_words[] = {{11, 0, "v = Verbose Simple Checks - OK/Warnings/Danger"}};
}  // namespace

const section verbose_section = {
    .name = "verbose",
    .enabled = [] { return g.show_verbose != 0 && g.cursed != 0; },
    .draw = verbose_heading,
    .show = &g.show_verbose,
    .keys = "v",
    .pads = verbose_pads,
    .help_rank = 15,
    .help_lines = verbose_help,
    .panel_help = verbose_words,
    // The heading is the same in replay.
    .replay = [](const capture_file&, bool) -> const char* { return nullptr; },
};

// The CPU and busiest-disk checks, from the figures the disks derived this
// pass; when the disks wait, so do they.
const section verbose_disk_section = {
    .name = "verbose disk check",
    .enabled = [] { return g.show_verbose != 0 && g.cursed != 0; },
    .draw = draw_checks,
    .pads = verbose_check_pads,
    .rates = true,
    .follows = &disk_section,
    .replay = replay_checks,
};

double verbose_cpu_busy() {
    // The CPU section is visited whenever this check is on, and derives the
    // machine's figures (interrupts as system time) for it.
    const cpu_pct& c = cpu_derived().total;
    return c.user + c.sys;
}

void verbose_checks(double busy, double top_disk_busy, const char* top_disk_name) {
    mvwprintw(padverb, 2, 0, "        -> CPU               %%busy %5.1f%%\t>80%%\t>90%%          ",
              busy);
    if (busy > 90)
        rating(2, 1, " DANGER");
    else if (busy <= 80)
        rating(2, 2, "     OK");
    else
        rating(2, 4, "Warning");

    if (top_disk_busy > 60)
        rating(3, 1, " DANGER");
    else if (top_disk_busy > 40)
        rating(3, 4, "Warning");
    else
        rating(3, 2, "     OK");
    mvwprintw(padverb, 3, 8, "-> Top Disk %8s %%busy %5.1f%%\t>40%%\t>60%%          ",
              top_disk_name, top_disk_busy);
}

}  // namespace vrix
