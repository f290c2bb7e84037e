#include "screen/screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "model/state.h"
#include "screen/message.h"
#include "screen/texts.h"

namespace vrix {

WINDOW* padlpar = nullptr;
WINDOW* padmap = nullptr;
WINDOW* padhelp = nullptr;
WINDOW* padmem = nullptr;
WINDOW* padlarge = nullptr;
WINDOW* padpage = nullptr;
WINDOW* padcpu = nullptr;
WINDOW* padsmp = nullptr;
WINDOW* padlong = nullptr;
WINDOW* padnet = nullptr;
WINDOW* padneterr = nullptr;
WINDOW* paddisk = nullptr;
WINDOW* paddg = nullptr;
WINDOW* padjfs = nullptr;
WINDOW* padker = nullptr;
WINDOW* padverb = nullptr;
WINDOW* padnfs = nullptr;
WINDOW* padtop = nullptr;

void init_pairs() {
    static const short pairs[13][2] = {
        {COLOR_WHITE, COLOR_BLACK}, {COLOR_RED, COLOR_BLACK},    {COLOR_GREEN, COLOR_BLACK},
        {COLOR_YELLOW, COLOR_BLACK}, {COLOR_BLUE, COLOR_BLACK},  {COLOR_MAGENTA, COLOR_BLACK},
        {COLOR_CYAN, COLOR_BLACK},  {COLOR_WHITE, COLOR_BLACK},  {COLOR_BLACK, COLOR_RED},
        {COLOR_BLACK, COLOR_GREEN}, {COLOR_BLACK, COLOR_BLUE},   {COLOR_BLACK, COLOR_YELLOW},
        {COLOR_BLACK, COLOR_CYAN}};
    for (short i = 0; i < 13; i++) {
        if (!g.colour) return;
        init_pair(i, pairs[i][0], pairs[i][1]);
    }
}

namespace {
void colour_setup() {
    if (g.colour) {
        g.colour = has_colors();
        if (g.colour) {
            start_color();
            if (g.colour) init_pairs();
        }
    }
}

// Curses formats printed text in a buffer sized from the largest screen it has
// seen; on a tiny terminal a longer row makes this ncurses crash. Showing it a
// large screen once sizes the buffer for any row a pad holds.
void size_print_buffer() {
    int lines = LINES, cols = COLS;
    if (resizeterm(300, 400) != OK) return;
    wprintw(stdscr, "%s", "");
    resizeterm(lines, cols);
}
}  // namespace

void screen_init() {
    initscr();
    size_print_buffer();
    cbreak();
    move(0, 0);
    refresh();
    colour_setup();
    wclear(stdscr);
}

void colour_on(WINDOW* pad, int pair) {
    if (g.colour) wattrset(pad, COLOR_PAIR(pair));
}

void colour_off(WINDOW* pad) {
    if (g.colour) wattrset(pad, A_NORMAL);
}

void title_bar(WINDOW* pad, const char* title) {
    // Every panel starts here: a shorter text must not leave a longer one's tail.
    werase(pad);
    if (wmove(pad, 0, 0) != ERR) whline(pad, ACS_HLINE, COLS - 2);
    wmove(pad, 0, 0);
    wattron(pad, A_STANDOUT);
    wprintw(pad, " %s ", title);
    wattroff(pad, A_STANDOUT);
}

namespace {
const char* const full_warning = "Warning: Some Statistics may not be shown";

// From 160 columns on, the panels flow into columns of 80, the last one
// taking what is left of the width; below that, one column of the whole width.
constexpr int column_width = 80;
constexpr int max_columns = 16;
int column = 0;            // the column of the running row g.x
bool column_used = false;  // a panel has been placed in it
int column_end[max_columns];  // the row after the last panel of each finished column

int columns() {
    int n = COLS >= 2 * column_width ? COLS / column_width : 1;
    return n < max_columns ? n : max_columns;
}
int column_left(int c) { return c * column_width; }
int column_right(int c) { return c >= columns() - 1 ? COLS - 1 : c * column_width + column_width - 1; }

// The rows each pad claimed when last placed, to place it before it is drawn.
struct claim {
    WINDOW* pad;
    int rows;
};
claim claims[32];
int claim_count = 0;

int last_claim(WINDOW* pad) {
    for (int i = 0; i < claim_count; i++)
        if (claims[i].pad == pad) return claims[i].rows;
    return 0;
}

void note_claim(WINDOW* pad, int rows) {
    for (int i = 0; i < claim_count; i++)
        if (claims[i].pad == pad) {
            claims[i].rows = rows;
            return;
        }
    if (claim_count < 32) claims[claim_count++] = {pad, rows};
}

// A panel of `rows` that would be cut goes to the top of the next column,
// unless it is the first in its column or there is no next column.
void flow(int rows) {
    if (!column_used || column + 1 >= columns() || g.x + rows <= LINES - 1) return;
    column_end[column] = g.x;
    column++;
    column_used = false;
    g.x = 1;
}
}  // namespace

void panel_ahead(WINDOW* pad) {
    if (pad) flow(last_claim(pad));
}

int panel_width() { return column_right(column) - column_left(column) - 1; }

void (*before_place)(WINDOW* pad) = nullptr;

void place_pad(WINDOW* pad, int rows) {
    if (!pad) return;
    if (before_place) before_place(pad);
    flow(rows);
    // Cut at the last row inside the border: a panel ending two rows above the
    // bottom would otherwise lay its spare row over the bottom border.
    int bottom = g.x + rows + 1;
    if (bottom > LINES - 2) bottom = LINES - 2;
    pnoutrefresh(pad, 0, 0, g.x, column_left(column) + 1, bottom, column_right(column) - 1);
    column_used = true;
    note_claim(pad, rows);
    g.x += rows;
    // Only when a row of this panel really falls below the last one shown.
    if (g.x > LINES - 1) screen_text(LINES - 1, 10, full_warning);
}

void wait_panel(WINDOW* pad, const char* title) {
    if (!pad) return;
    title_bar(pad, title);
    mvwprintw(pad, 1, 1, "%s", waiting_text);
    place_pad(pad, 3);
}

void screen_text(int row, int col, const char* text) {
    if (row < 0 || row >= LINES || col >= COLS - 1) return;
    mvaddnstr(row, col, text, COLS - 1 - col);
}

namespace {
// A header text, cut before the top-right corner: on a narrow screen (or with
// a long host name) it would otherwise wrap onto the first panel row.
void top_text(int col, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void top_text(int col, const char* fmt, ...) {
    char buf[320];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    screen_text(0, col, buf);
}
}  // namespace

void header_line() {
    if (g.resized) screen_resize();
    wborder(stdscr, 0, 0, 0, 0, 0, 0, 0, 0);
    top_text(1, "vrix");
    top_text(6, "%s", version);
    if (g.flash_on) top_text(15, "[H for help]");
    top_text(30, "Hostname=%s", g.hostname.c_str());
    top_text(52, "Refresh=%2.0fsecs ", g.elapsed);
    top_text(70, "%02d:%02d.%02d", g.tim.tm_hour, g.tim.tm_min, g.tim.tm_sec);
    wnoutrefresh(stdscr);
    g.x = 1;
    column = 0;
    column_used = false;
    if (g.welcome && getenv("VRIX") == nullptr) welcome_screen();
}

void header_note(const char* text) {
    if (!text || COLS < 101) return;
    screen_text(0, 80, text);
    wnoutrefresh(stdscr);
}

void header_error(const char* text, size_t more) {
    if (!text) return;
    // Past the time, where the header line has room for it; else over the
    // hint, host and interval (up to the time at column 70).
    const bool wide = COLS >= 101;
    const int col = wide ? 80 : 15;
    const int room = COLS - 2 < 70 - 1 ? COLS - 2 - col : 70 - 1 - col;
    if (!wide && room <= 0) return;
    if (!wide) mvwhline(stdscr, 0, col, ACS_HLINE, room);
    char buf[320];
    if (more > 0)
        snprintf(buf, sizeof buf, "Error: %s (+%zu more)", text, more);
    else
        snprintf(buf, sizeof buf, "Error: %s", text);
    if (!wide) buf[room] = '\0';
    screen_text(0, col, buf);
    wnoutrefresh(stdscr);
}

void screen_end_pass() {
    if (g.show_verbose) {
        // What the standard screen holds so far (the welcome text) goes under the pad.
        wnoutrefresh(stdscr);
        // Like place_pad, never over the bottom border (a 7-row screen).
        pnoutrefresh(padverb, 0, 0, 1, 1, LINES > 7 ? 6 : LINES - 2, column_right(0) - 1);
        if (LINES < 8) screen_text(LINES - 1, 10, full_warning);
    }
    column_end[column] = g.x;
    for (int c = 0; c < columns(); c++) {
        int left = column_left(c) + 1, width = column_right(c) - left;
        int blank_from = 1;
        if (c <= column) {
            if (column_end[c] < LINES - 2) mvwhline(stdscr, column_end[c], left, ACS_HLINE, width);
            blank_from = column_end[c] + 1;
        }
        // What a panel that shrank, moved or hid left below the closing line.
        for (int r = blank_from < 1 ? 1 : blank_from; r < LINES - 1; r++)
            mvwhline(stdscr, r, left, ' ', width);
        // One column at a time: a line's changed span then never covers the
        // panels of the column between.
        wnoutrefresh(stdscr);
    }
    message_line();
    wmove(stdscr, 0, 0);
    wrefresh(stdscr);
    doupdate();
}

void screen_resize() {
    // initscr() is for once per program; endwin() then a refresh is how
    // curses is resumed.
    endwin();
    refresh();
    // Our own SIGWINCH handler hides the change from curses: tell it the size.
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resizeterm(ws.ws_row, ws.ws_col);
    wclear(stdscr);
    g.resized = 0;
}

void screen_end() {
    endwin();
    flush_user_messages();
}

}  // namespace vrix
