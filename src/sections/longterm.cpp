#include "sections/longterm.h"

#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/cpu.h"

namespace vrix {

cpu_snap_rec cpu_snap[max_snaps];
int next_cpu_snap = 0;
int cpu_snap_all = 0;

void longterm_reset() { snap_clear(); }

void plot_save(double user, double kernel, double iowait, double idle) {
    cpu_snap[next_cpu_snap] = {user, kernel, iowait, idle};
    next_cpu_snap++;
    if (next_cpu_snap >= max_snaps) {
        next_cpu_snap = 0;
        cpu_snap_all = 1;
    }
}

int snap_average() {
    int n = cpu_snap_all ? max_snaps : next_cpu_snap;
    if (n == 0) return 0;
    int sum = 0;
    for (int k = 0; k < n; k++)
        sum = static_cast<int>(sum + cpu_snap[k].user + cpu_snap[k].kernel);
    return sum / n;
}

void snap_clear() {
    for (auto& s : cpu_snap) s = cpu_snap_rec{};
    next_cpu_snap = 0;
    cpu_snap_all = 0;
}

char snap_cell(const cpu_snap_rec& s, int j) {
    // A cell is filled when more than half of its 5 % is covered.
    double t = j + 0.5;
    if (t < s.user * 20 / 100) return 'U';
    if (t < (s.user + s.kernel) * 20 / 100) return 's';
    if (t < (s.user + s.kernel + s.iowait) * 20 / 100) return 'w';
    return ' ';
}

namespace {
void letter(WINDOW* pad, int row, int col, char c, int pair) {
    colour_on(pad, pair);
    mvwprintw(pad, row, col, "%c", c);
    colour_off(pad);
}
}  // namespace

void plot_snap(WINDOW* pad) {
    if (!g.cursed) return;
    mvwprintw(pad, 0, 0,
              " CPU +-------------------------------------------------------------------------+");
    mvwprintw(pad, 1, 0, "100%%-|");
    // Row r stands for 105 - 5r per cent.
    for (int r = 2; r <= 20; r++) mvwprintw(pad, r, 1, "%2d%%-|", 105 - 5 * r);
    if (g.colour) {
        mvwprintw(pad, 21, 4, " +--------------------");
        // Only the words are coloured; each dash run covers the word's "%".
        colour_on(pad, 2);
        mvwprintw(pad, 21, 26, "User%%");
        colour_off(pad);
        mvwprintw(pad, 21, 30, "---------");
        colour_on(pad, 1);
        mvwprintw(pad, 21, 39, "System%%");
        colour_off(pad);
        mvwprintw(pad, 21, 45, "---------");
        colour_on(pad, 4);
        mvwprintw(pad, 21, 54, "Wait%%");
        colour_off(pad);
        mvwprintw(pad, 21, 58, "---------------------+");
    } else {
        mvwprintw(pad, 21, 4,
                  " +-------------------------------------------------------------------------+");
    }
    for (int k = 0; k < max_snaps; k++) {
        const cpu_snap_rec& s = cpu_snap[k];
        for (int j = 0; j < 20; j++) {
            int row = 20 - j, col = 6 + k;
            switch (char c = snap_cell(s, j)) {
                case 'U': letter(pad, row, col, c, 9); break;
                case 's': letter(pad, row, col, c, 8); break;
                case 'w': letter(pad, row, col, c, 10); break;
                default: mvwprintw(pad, row, col, " ");
            }
        }
    }
    for (int r = 20; r >= 1; r--) mvwprintw(pad, r, next_cpu_snap + 6, "|");
    mvwprintw(pad, 21 - snap_average() / 5, next_cpu_snap + 6, "+");
    if (g.dotline) {
        for (int col = 6; col <= 77; col++) mvwprintw(pad, 21 - 2 * g.dotline, col, "+");
        g.dotline = 0;
    }
}

void longterm_step() {
    proc_read(P_STAT);
    proc_cpu();
    cpu_pct c = cpu_percent(p->cpu_total, q->cpu_total);
    plot_save(c.user, c.sys, c.wait, c.idle);
    if (!g.cursed) return;
    plot_snap(padlong);
    place_pad(padlong, 22);
}

const section longterm_section = {
    "longterm", [] { return g.show_longterm != 0; }, nullptr, nullptr, longterm_step,
    longterm_step, 0, nullptr, nullptr, longterm_reset,
    [](char c) {
        if (c == '0') snap_clear();
    },
    nullptr};

}  // namespace vrix
