#include "sections/verbose.h"

#include "sections/disk.h"

#include "model/state.h"
#include "screen/screen.h"
#include "sections/cpu.h"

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

}  // namespace

namespace {
const section_pad verbose_pads[] = {{&padverb, 8, 150}};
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
};

// The CPU and busiest-disk checks, from the figures the disks derived this
// pass; when the disks wait, so do they.
const section verbose_disk_section = {
    .name = "verbose disk check",
    .enabled = [] { return g.show_verbose != 0 && g.cursed != 0; },
    .draw = [] { verbose_checks(verbose_cpu_busy(), disk_top_busy(), disk_top_name()); },
    .rates = true,
    .follows = &disk_section,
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
