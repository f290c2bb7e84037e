#include "sections/longterm.h"

#include "model/arith.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/cpu.h"

namespace vrix {

namespace {
struct longterm_state {
    snap_ring ring;
    longterm_figures fig;
};
longterm_state st;
}  // namespace

const snap_ring& snaps() { return st.ring; }

void plot_save(double user, double kernel, double iowait, double idle) {
    snap_ring& r = st.ring;
    r.snap[r.next] = {user, kernel, iowait, idle};
    r.next++;
    if (r.next >= max_snaps) {
        r.next = 0;
        r.all = 1;
    }
}

int snap_average() {
    const snap_ring& r = st.ring;
    int n = r.all ? max_snaps : r.next;
    if (n == 0) return 0;
    int sum = 0;
    for (int k = 0; k < n; k++) sum = clamp_cast<int>(sum + r.snap[k].user + r.snap[k].kernel);
    return sum / n;
}

void snap_clear() { st.ring = snap_ring{}; }

char snap_cell(const cpu_snap_rec& s, int j) {
    // A cell is filled when more than half of its 5 % is covered.
    double t = j + 0.5;
    if (t < s.user * 20 / 100) return 'U';
    if (t < (s.user + s.kernel) * 20 / 100) return 's';
    if (t < (s.user + s.kernel + s.iowait) * 20 / 100) return 'w';
    return ' ';
}

longterm_figures snap_figures() {
    longterm_figures f;
    for (int k = 0; k < max_snaps; k++)
        for (int j = 0; j < snap_rows; j++) f.cell[k][j] = snap_cell(st.ring.snap[k], j);
    f.cursor = st.ring.next;
    f.average = snap_average();
    // One drawing shows the line.
    f.dotline = g.dotline;
    g.dotline = 0;
    return f;
}

namespace {
void letter(WINDOW* pad, int row, int col, char c, int pair) {
    colour_on(pad, pair);
    mvwprintw(pad, row, col, "%c", c);
    colour_off(pad);
}
}  // namespace

void plot_snap(WINDOW* pad, const longterm_figures& f) {
    // No title_bar here, so the clearing is ours: the waiting panel's rule
    // runs past this panel's 80 columns.
    werase(pad);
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
        for (int j = 0; j < snap_rows; j++) {
            int row = 20 - j, col = 6 + k;
            switch (char c = f.cell[k][j]) {
                case 'U': letter(pad, row, col, c, 9); break;
                case 's': letter(pad, row, col, c, 8); break;
                case 'w': letter(pad, row, col, c, 10); break;
                default: mvwprintw(pad, row, col, " ");
            }
        }
    }
    for (int r = 20; r >= 1; r--) mvwprintw(pad, r, f.cursor + 6, "|");
    mvwprintw(pad, 21 - f.average / 5, f.cursor + 6, "+");
    if (f.dotline)
        for (int col = 6; col <= 77; col++) mvwprintw(pad, 21 - 2 * f.dotline, col, "+");
}

namespace {
void longterm_read() {
    proc_read(P_STAT);
    proc_cpu();
}

void longterm_derive() {
    cpu_pct c = cpu_percent(p->cpu_total, q->cpu_total);
    plot_save(c.user, c.sys, c.wait, c.idle);
    if (g.cursed) st.fig = snap_figures();
}

void longterm_draw() {
    plot_snap(padlong, st.fig);
    place_pad(padlong, 22);
}
}  // namespace

namespace {
const section_pad longterm_pads[] = {{&padlong, 256, 150, "CPU Long-Term"}};
const char* const longterm_help[] = {"\tl   = long term CPU (over 72 snapshots) with bar graphs"};
const panel_words longterm_words[] = {{5, 33, "l = longer term CPU averages"}};
}  // namespace

const section longterm_section = {
    .name = "longterm",
    .enabled = [] { return g.show_longterm != 0; },
    .read = longterm_read,
    .derive = longterm_derive,
    .draw = longterm_draw,
    .reset = [] { st = longterm_state{}; },
    .show = &g.show_longterm,
    .keys = "l",
    .quiet_keys = "6789",  // the graph's reference line
    .key =
        [](char c) {
            if (c == 'l') toggle(g.show_longterm);
            if (c >= '6' && c <= '9') g.dotline = c - '0';
            if (c == '0') snap_clear();
        },
    .pads = longterm_pads,
    .rates = true,
    .startup_read = true,
    .help_rank = 4,
    .help_lines = longterm_help,
    .panel_help = longterm_words,
};

}  // namespace vrix
