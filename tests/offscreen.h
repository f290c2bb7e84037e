// Curses without a terminal, so a test can draw a panel into a pad and read it
// back cell by cell (text and colour pair), without tmux.
#pragma once
#include <ncurses.h>

#include <cstdio>
#include <string>

namespace vrix_test {

class OffScreen {
public:
    OffScreen() {
        out_ = fopen("/dev/null", "w");
        in_ = fopen("/dev/null", "r");
        if (out_ && in_) screen_ = newterm("vt100", out_, in_);
    }
    ~OffScreen() {
        if (screen_) {
            endwin();
            delscreen(screen_);
        }
        if (out_) fclose(out_);
        if (in_) fclose(in_);
    }
    OffScreen(const OffScreen&) = delete;
    OffScreen& operator=(const OffScreen&) = delete;
    bool ok() const { return screen_ != nullptr; }

private:
    FILE* out_ = nullptr;
    FILE* in_ = nullptr;
    SCREEN* screen_ = nullptr;
};

// Characters [col, col + n) of a pad row, trailing blanks removed.
inline std::string cells(WINDOW* w, int row, int col = 0, int n = 150) {
    std::string s;
    for (int c = col; c < col + n && c < getmaxx(w); c++)
        s += static_cast<char>(mvwinch(w, row, c) & A_CHARTEXT);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The colour pair a cell was drawn in (0: none).
inline int pair_at(WINDOW* w, int row, int col) {
    return static_cast<int>(PAIR_NUMBER(mvwinch(w, row, col) & A_COLOR));
}

}  // namespace vrix_test
