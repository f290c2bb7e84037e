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

void (*section_key)(char c) = nullptr;

namespace {

int use_env = 1;
char keybuf[1024];

void toggle(int& flag) { flag = flag ? 0 : 1; }

// Unit tests drive the keys without a screen.
void clear_screen() {
    if (stdscr) wclear(stdscr);
}

void tell_sections(char c) {
    if (section_key) section_key(c);
}

// One key: 1 known, 0 unknown. Quitting does not return.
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
            if (g.show_all) {
                g.show_all = 0;
            } else {
                g.show_all = 1;
                g.show_top = 1;
                g.show_topmode = 3;
                g.show_disk = 1;
            }
            break;
        case '0': tell_sections(c); return 1;
        case '1':
        case '3':
        case '4':
        case '5':
            g.show_topmode = c - '0';
            g.show_top = 1;
            break;
        case '6':
        case '7':
        case '8':
        case '9': g.dotline = c - '0'; return 1;
        case '?':
        case 'H':
        case 'h':
            toggle(g.show_help);
            if (g.show_help) g.show_verbose = 0;
            break;
        case 'B':
        case 'b': toggle(g.colour); break;
        case 'C':
        case 'c': toggle(g.show_smp); break;
        case 'D':
            if (g.show_disk == 0 || g.show_disk == 2)
                g.show_disk = 1;
            else if (g.show_disk == 1)
                g.show_disk = 0;
            break;
        case 'd':
            if (g.show_disk == 0 || g.show_disk == 1)
                g.show_disk = 2;
            else if (g.show_disk == 2)
                g.show_disk = 0;
            break;
        case 'F': toggle(g.show_pseudo); break;
        case 'g': toggle(g.show_dgroup); break;
        case 'J':
        case 'j':
            toggle(g.show_jfs);
            tell_sections(c);  // loads or closes the filesystems
            break;
        case 'K':
        case 'k': toggle(g.show_kernel); break;
        case 'L': toggle(g.show_large); break;
        case 'l': toggle(g.show_longterm); break;
        case 'M':
        case 'm': toggle(g.show_memory); break;
        case 'N':
            if (g.show_nfs == 0)
                g.show_nfs = 1;
            else if (g.show_nfs == 1)
                g.show_nfs = 2;
            else if (g.show_nfs == 2)
                g.show_nfs = 0;
            tell_sections(c);
            break;
        case 'n':
            if (g.show_net == 0) {
                g.show_net = 1;
                g.show_neterror = 3;
            } else {
                g.show_net = 0;
                g.show_neterror = 0;
            }
            break;
        case 'O':
        case 'o': toggle(g.show_diskmap); break;
        case 'p': toggle(g.show_lpar); break;
        case 'q':
        case 'x':
            if (stdscr) {
                nocbreak();
                endwin();
            }
            exit(0);
        case 'R':
        case 'r': toggle(g.show_cpu); break;
        case 'T': toggle(g.show_top); break;
        case 't':
            g.show_topmode = 3;
            toggle(g.show_top);
            break;
        case 'u':
            if (g.show_args == 0) {
                g.show_args = 1;
                g.show_top = 1;
                if (g.show_topmode != 3 && g.show_topmode != 4 && g.show_topmode != 5)
                    g.show_topmode = 3;
            } else {
                g.show_args = 0;
            }
            tell_sections(c);
            break;
        case 'V': toggle(g.show_vm); break;
        case 'v': toggle(g.show_verbose); break;
        case 'Z':
            toggle(g.show_raw);
            g.show_smp = 1;
            break;
        default: return 0;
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
