#include "sections/verbose.h"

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

const section verbose_section = {
    "verbose", [] { return g.show_verbose != 0 && g.cursed != 0; }, nullptr, nullptr,
    verbose_heading, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};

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
