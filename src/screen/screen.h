// The curses frame: set-up, colour pairs, pads, header line, placement and the
// end-of-pass update. Sections draw into their pad, call title_bar, then place_pad.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE)
#error "the screen is above the model and beside the capture file"
#endif
#include <ncurses.h>

namespace vrix {

// The pads of the sections built so far; each section's table entry gives its
// pads' sizes and the table makes them once the screen is up. A new section
// keeps its pad in its own file.
extern WINDOW* padlpar;
extern WINDOW* padmap;
extern WINDOW* padhelp;
extern WINDOW* padmem;
extern WINDOW* padlarge;
extern WINDOW* padpage;
extern WINDOW* padcpu;
extern WINDOW* padsmp;
extern WINDOW* padlong;
extern WINDOW* padnet;
extern WINDOW* padneterr;
extern WINDOW* paddisk;
extern WINDOW* paddg;
extern WINDOW* padjfs;
extern WINDOW* padker;
extern WINDOW* padverb;
extern WINDOW* padnfs;
extern WINDOW* padtop;

void init_pairs();
void screen_init();  // curses and colours; the pads are the sections'
// Set the pad's attributes to one colour pair (only while colour is on),
// and back to none.
void colour_on(WINDOW* pad, int pair);
void colour_off(WINDOW* pad);
void title_bar(WINDOW* pad, const char* title);
// Shows the pad at the running row g.x (from 160 columns on, in the column
// it flows to) and moves g.x below the rows it claims.
void place_pad(WINDOW* pad, int rows);
// Replay marks what a panel's figures lack just before the pad is shown.
extern void (*before_place)(WINDOW* pad);
// Before a panel that sizes itself to the rows left is drawn: it starts the
// next column now if what it claimed last time does not fit in this one.
void panel_ahead(WINDOW* pad);
// Columns a panel placed now shows (the screen's width less the border at 80).
int panel_width();
// A panel that has nothing true to show yet: its title and the waiting text.
inline constexpr const char* waiting_text = "Please wait - information being collected";
void wait_panel(WINDOW* pad, const char* title);
void header_line();
// A reader's failure of this pass on the header line (after the time on a
// wide screen, else in place of the help hint, host and interval), with the
// count of the others; `more` 0 for none. Null draws nothing: the next
// header line has wiped the last one.
void header_error(const char* text, size_t more);
// A short note past the time on a header line wide enough for it (an error,
// drawn after it, takes the place first).
void header_note(const char* text);
// Text on the standard screen at (row, col), cut before the right border.
void screen_text(int row, int col, const char* text);
void screen_end_pass();
// Restart curses after a window-size change.
void screen_resize();
void screen_end();

}  // namespace vrix
