/*
 * Keeps the last 72 CPU samples in a ring and draws them as a graph of stacked columns, one column
 * for each slot. On a live pass longterm_derive turns the difference of two CPU totals into
 * percentages, stores them with plot_save and, when there is a screen, has snap_figures turn the
 * ring into cells for longterm_draw to paint. In replay, longterm_replay refills the ring from
 * captured snapshots and goes through the same snap_figures. Both paths share st, and a change to
 * the ring shows on the panel once the figures have been made again.
 */
#include "sections/longterm.h"

#include "model/arith.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/cpu.h"
#include "sections/replay.h"
#include "sections/replay_history.h"

#include <map>

namespace vrix {

namespace {
struct longterm_state {
    snap_ring ring;
    longterm_figures fig;
    // Replay: CPU_ALL of the snapshots read so far, by snapshot number
    // (false: the snapshot has none).
    std::map<int, std::pair<bool, cpu_snap_rec>> replayed;
};
longterm_state st;
}  // namespace

const snap_ring& snaps() { return st.ring; }

// Writes first and advances after, so next stays within 0 to 71 and is a valid slot on entry. The
// 72nd sample wraps next to 0 and sets all; from then on next is also the slot of the oldest
// sample.
void plot_save(double user, double kernel, double iowait, double idle) {
    snap_ring& r = st.ring;
    r.snap[r.next] = {user, kernel, iowait, idle};
    r.next++;
    if (r.next >= max_snaps) {
        r.next = 0;
        r.all = 1;
    }
}

// Until the ring has wrapped, the filled slots are 0 to next - 1. The fraction is lost at each
// step, not once at the end: samples of 10.6 and 20.7 sum to 10, then to 30, and average 15.
int snap_average() {
    const snap_ring& r = st.ring;
    int n = r.all ? max_snaps : r.next;
    if (n == 0) return 0;
    int sum = 0;
    for (int k = 0; k < n; k++) sum = clamp_cast<int>(sum + r.snap[k].user + r.snap[k].kernel);
    return sum / n;
}

// Puts next and all back as well, so the average is 0 and the cursor returns to the left edge. The
// figures already made and the replay cache stay as they are.
void snap_clear() { st.ring = snap_ring{}; }

// The limits are cumulative, so the tests must run in this order. With user 12, kernel 10 and
// iowait 5 they are 2.4, 4.4 and 5.4 cells: j 0 and 1 give 'U', 2 and 3 give 's', 4 gives 'w' and
// the rest are blank.
char snap_cell(const cpu_snap_rec& s, int j) {
    // A cell is filled when more than half of its 5 % is covered.
    double t = j + 0.5;
    if (t < s.user * 20 / 100) return 'U';
    if (t < (s.user + s.kernel) * 20 / 100) return 's';
    if (t < (s.user + s.kernel + s.iowait) * 20 / 100) return 'w';
    return ' ';
}

// Goes through all slots, filled or not: an unused one holds zeros and comes out blank. A second
// call before the drawing would lose the reference line, since the first call has taken it.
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

// Later writes cover earlier ones: cells first, then the cursor line, the average mark and last
// the reference line. Slot k lies in column 6 + k and cell j in row 20 - j, so the graph fills
// columns 6 to 77 and rows 1 to 20.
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
    // The cursor stands on the slot to be written next; once the ring is full it hides the oldest
    // sample.
    for (int r = 20; r >= 1; r--) mvwprintw(pad, r, f.cursor + 6, "|");
    // An average of 37 gives 37 / 5 = 7 and so row 14, the row labelled 35 %. Below 5 the mark
    // falls on the bottom axis.
    mvwprintw(pad, 21 - f.average / 5, f.cursor + 6, "+");
    if (f.dotline)
        for (int col = 6; col <= 77; col++) mvwprintw(pad, 21 - 2 * f.dotline, col, "+");
}

namespace {
void longterm_read() {
    proc_read(P_STAT);
    proc_cpu();
}

// The sample is stored with or without a screen, so the ring has no gaps. The figures are made for
// a screen alone, which also leaves g.dotline untaken otherwise.
void longterm_derive() {
    cpu_pct c = cpu_percent(p->cpu_total, q->cpu_total);
    plot_save(c.user, c.sys, c.wait, c.idle);
    if (g.cursed) st.fig = snap_figures();
}

// CPU_ALL of one snapshot; false when it has none.
bool cpu_all_of(const capture_file& snap, cpu_snap_rec& into) {
    const capture_row* r = first_row(snap, "CPU_ALL");
    if (!r) return false;
    double u = 0, s = 0, w = 0, i = 0;
    if (!replay_value(snap, "CPU_ALL", *r, "User%", u) ||
        !replay_value(snap, "CPU_ALL", *r, "Sys%", s) ||
        !replay_value(snap, "CPU_ALL", *r, "Wait%", w))
        return false;
    // Idle may be missing: neither the cells nor the average use it, so the result is not checked.
    replay_value(snap, "CPU_ALL", *r, "Idle%", i);
    into = {u, s, w, i};
    return true;
}

// Replay: the graph of the 72 snapshots that end at this one, each read
// once; a snapshot without CPU_ALL takes no column.
const char* longterm_replay(const capture_file& snap, bool) {
    if (snap.snapshots.empty()) return "";
    const int number = snap.snapshots.rbegin()->first;
    cpu_snap_rec now;
    bool has = cpu_all_of(snap, now);
    // Must come before the insertion below, or the entry for the current snapshot could be dropped
    // with the rest. Entries lost here are loaded again when the loop needs them.
    if (st.replayed.size() > 20000) st.replayed.clear();  // the window is all it needs
    st.replayed[number] = {has, now};
    long at = replay_history_place(number);
    std::vector<cpu_snap_rec> window;
    if (has) window.push_back(now);
    // Goes back over at most 71 earlier places, which with the current one makes 72: from place
    // 100 it visits 99 down to 29. A negative place skips the loop and leaves the current snapshot
    // alone in the window.
    for (long k = at - 1; k >= 0 && at >= 0 && k > at - max_snaps; k--) {
        int n = replay_history_number(k);
        auto it = st.replayed.find(n);
        if (it == st.replayed.end()) {
            capture_file earlier;
            cpu_snap_rec c;
            bool ok = replay_history_load(k, earlier) && cpu_all_of(earlier, c);
            // Failures are kept too, so a snapshot that did not load or has no CPU_ALL is not
            // tried again on the next step.
            it = st.replayed.emplace(n, std::pair{ok, c}).first;
        }
        if (it->second.first) window.push_back(it->second.second);
    }
    if (window.empty()) return "";
    // The window was gathered newest first. Filling an empty ring from its far end puts the oldest
    // sample in slot 0 and the cursor just after the newest.
    snap_clear();
    for (auto it = window.rbegin(); it != window.rend(); ++it)
        plot_save(it->user, it->kernel, it->iowait, it->idle);
    st.fig = snap_figures();
    return nullptr;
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
            // The digit is the line's height in tens of per cent: '7' asks for 70 %, which
            // plot_snap puts in row 21 - 14 = 7.
            if (c >= '6' && c <= '9') g.dotline = c - '0';
            if (c == '0') snap_clear();
        },
    .pads = longterm_pads,
    .rates = true,
    .startup_read = true,
    .help_rank = 4,
    .help_lines = longterm_help,
    .panel_help = longterm_words,
    .replay = longterm_replay,
    .panel_title = "CPU Long-Term",
};

}  // namespace vrix
