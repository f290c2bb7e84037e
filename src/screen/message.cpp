/*
 * Formats messages for the user and either writes them at once or queues them while the curses
 * screen hides standard error. A queued message starts a countdown that message_line() uses up
 * pass by pass. flush_user_messages() empties the queue, so the exit handler does not repeat what
 * screen_end() has already written.
 */
#include "screen/message.h"

#include <ncurses.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>


namespace vrix {

namespace {
std::vector<std::string> kept;
int passes_left = 0;
bool keeping = false;
// messages_reset() leaves this set, because an exit handler cannot be taken back and would be
// registered twice.
bool at_exit_set = false;
// A reader that complains every pass must not grow the list for days.
constexpr size_t most_kept = 200;
size_t dropped = 0;

void write_kept() { flush_user_messages(); }
}  // namespace

void user_message(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char buf[1024];
    va_list copy;
    // The copy feeds the first formatting and leaves ap unread, so a text of 1024 bytes or more
    // can be formatted again at its full length.
    va_copy(copy, ap);
    int n = vsnprintf(buf, sizeof buf, fmt, copy);
    va_end(copy);
    std::string text;
    if (n >= static_cast<int>(sizeof buf)) {
        text.resize(static_cast<size_t>(n) + 1);
        vsnprintf(text.data(), text.size(), fmt, ap);
        text.resize(static_cast<size_t>(n));
    } else if (n > 0) {
        text = buf;
    }
    va_end(ap);
    if (!keeping) {
        fputs(text.c_str(), stderr);
        return;
    }
    if (kept.size() < most_kept)
        kept.push_back(std::move(text));
    else
        dropped++;
    passes_left = message_passes;
    // A run that ends before the screen does (a "q" in VRIX) still says them.
    if (!at_exit_set) atexit(write_kept);
    at_exit_set = true;
}

void keep_messages() { keeping = true; }

void message_line() {
    if (!stdscr || kept.empty() || passes_left <= 0) return;
    passes_left--;
    std::string line = " " + kept.back();
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    for (char& c : line)
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
    // The message shown is not counted: 3 kept and none dropped give "+2 more".
    size_t more = kept.size() - 1 + dropped;
    std::string tail = more ? " (+" + std::to_string(more) + " more at the end) " : " ";
    if (LINES < 1 || COLS < 3) return;
    // A long message is cut, never the count: it says the rest is not lost.
    size_t room = static_cast<size_t>(COLS - 2);
    // With 80 columns room is 78, so a tail of 22 leaves 56 for the message.
    if (line.size() + tail.size() > room && tail.size() < room) {
        line.resize(room - tail.size());
        while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    line += tail;
    wattron(stdscr, A_STANDOUT);
    mvaddnstr(LINES - 1, 1, line.c_str(), COLS - 2);
    wattroff(stdscr, A_STANDOUT);
}

void flush_user_messages() {
    for (const std::string& m : kept) fputs(m.c_str(), stderr);
    if (dropped) fprintf(stderr, "vrix: %zu more messages were not kept\n", dropped);
    fflush(stderr);
    kept.clear();
    dropped = 0;
    passes_left = 0;
}

const std::vector<std::string>& kept_messages() { return kept; }

void messages_reset() {
    keeping = false;
    kept.clear();
    dropped = 0;
    passes_left = 0;
}

}  // namespace vrix
