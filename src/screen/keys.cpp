#include "screen/keys.h"

#include <ncurses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "model/state.h"

namespace vrix {

section_key_routes section_keys;

namespace {

int use_env = 1;
char keybuf[1024];

void toggle(int& flag) { flag = flag ? 0 : 1; }

// Unit tests drive the keys without a screen.
void clear_screen() {
    if (stdscr) wclear(stdscr);
}

void tell_all(char c) {
    if (section_keys.all) section_keys.all(c);
}

// One key: 1 known, 0 unknown. Quitting does not return. The controls are
// here; every other key is a section's.
int apply_key(char c) {
    switch (c) {
        case ' ': break;
        case '+':
            // No upper limit; a doubling that would overflow leaves the interval as it is.
            if (g.seconds <= INT_MAX / 2 && g.seconds >= INT_MIN / 2) g.seconds = g.seconds * 2;
            return 1;
        case '-':
            g.seconds = g.seconds / 2;
            if (g.seconds < 1) g.seconds = 1;
            return 1;
        case '.':
            // Minimum mode off brings back what it hid (the sections hear it).
            toggle(g.show_all);
            tell_all(c);
            break;
        case '0': tell_all(c); return 1;
        case 'B':
        case 'b': toggle(g.colour); break;
        case 'q':
        case 'x':
            if (stdscr) {
                nocbreak();
                endwin();
            }
            exit(0);
        default: {
            int redraw = section_keys.owner ? section_keys.owner(c) : -1;
            if (redraw < 0) return 0;
            if (redraw == 0) return 1;
            break;
        }
    }
    clear_screen();
    return 1;
}

}  // namespace

void keys_reset() { use_env = 1; }

int apply_keys(const char* keys, int n) {
    if (n <= 0) return 0;
    g.welcome = 0;
    for (int i = 0; i < n; i++) {
        char c = keys[i];
        if (c < ' ' || c > 'x') return 0;
        if (!apply_key(c)) return 0;
    }
    return 1;
}

int checkinput() {
    if (!g.cursed) return 0;
    // A closed or redirected standard input fails here or reads nothing:
    // both count as no input.
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0) waiting = 0;
    int n = 0;
    if (use_env) {
        use_env = 0;
        const char* env = getenv("VRIX");
        if (env == nullptr) return 0;
        n = static_cast<int>(strnlen(env, sizeof keybuf - 1));
        memcpy(keybuf, env, static_cast<size_t>(n));
    } else {
        if (waiting <= 0) return 0;
        // Never block: the bytes counted may be gone by now.
        struct pollfd pfd {STDIN_FILENO, POLLIN, 0};
        if (poll(&pfd, 1, 0) != 1 || !(pfd.revents & POLLIN)) return 0;
        size_t want = waiting < static_cast<int>(sizeof keybuf) ? static_cast<size_t>(waiting)
                                                                : sizeof keybuf;
        ssize_t got = read(STDIN_FILENO, keybuf, want);
        if (got <= 0) return 0;
        n = static_cast<int>(got);
    }
    return apply_keys(keybuf, n);
}

}  // namespace vrix
