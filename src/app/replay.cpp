/*
 * Plays a capture file back on the screen instead of taking live readings. replay_main opens the
 * file and loops: settle carries out a move that was waiting for the index, draw shows the
 * snapshot at `at` when something is dirty, and then the loop indexes one more slice or waits for
 * keys. take turns keys into changes of position, pace or play state, and hands those it does not
 * know to the live key handling. Since the file is indexed while it is already being shown, a move
 * past the indexed part is noted in `want` and finished later.
 */
#include "app/replay.h"

#include <poll.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "app/background.h"
#include "capture/capture.h"
#include "capture/replay_index.h"
#include "model/state.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "sections/replay.h"
#include "sections/table.h"

namespace vrix {

namespace {

const char* const month_names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Seconds of the recorded time of day, as a calendar count (no time zone:
// only differences are used).
double epoch_of(const capture_snapshot& s) {
    // struct tm counts years from 1900 and months from 0, so March 2024 becomes tm_year 124 and
    // tm_mon 2.
    tm t {};
    t.tm_year = s.year - 1900;
    t.tm_mon = s.month - 1;
    t.tm_mday = s.day;
    t.tm_hour = s.hour;
    t.tm_min = s.minute;
    t.tm_sec = s.second;
    return static_cast<double>(timegm(&t));
}

// Playback deadlines use this clock because a change of the system time does not move it.
double monotonic_seconds() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// `none` is a key that is swallowed, while `other` is one passed on to the live key handling.
enum class key { none, back, forward, first, last, go_to, play, faster, slower, zero, other };

struct replay_run {
    replay_index idx;
    // Index of the snapshot on show; it means something only once ready() is above 0.
    size_t at = 0;
    bool playing = false;
    double pace = 1;  // times the recorded gap between snapshots
    // Which snapshots have been drawn already, so that replay_draw can be told when one is shown
    // for the first time. It stays empty until the first snapshot is drawn, and replay_main relies
    // on that.
    std::vector<bool> visited;
    std::string host;
    double fallback_gap = 1;  // the capture's interval, for gaps the times do not give
    // While set, input goes to goto_text and the prompt, not to the replay keys.
    bool in_goto = false;
    std::string goto_text;
    std::string pending_keys;  // live keys, applied in order
    // A move that waits for more of the file to be indexed.
    enum class wait { none, last, forward, time } want = wait::none;
    size_t want_at = 0;      // wait::forward: this snapshot
    double want_time = 0;    // wait::time: the nearest to this
    bool dirty = true;       // the panels are to be drawn again
    int shown_percent = -1;  // of the indexing, on the header line

    size_t ready() const { return idx.ready(); }

    // Recorded seconds from snapshot i to the next: 10:00:00 to 10:05:00 gives 300. The last
    // indexed snapshot, and times that stand still or run backwards, give fallback_gap, so the
    // result never makes playback race on a zero gap.
    double gap_after(size_t i) const {
        if (i + 1 >= ready()) return fallback_gap;
        double d = epoch_of(idx.snapshot(i + 1)) - epoch_of(idx.snapshot(i));
        return d > 0 ? d : fallback_gap;
    }

    // "indexing N%" while the file is taken in; -1 when it is whole.
    int percent() const {
        if (idx.complete()) return -1;
        return static_cast<int>(idx.progress() * 100);
    }

    // Only the top line when `whole` is false: the panels stay as drawn.
    void draw_header(bool whole = true) {
        if (whole) header_line();
        // Drawing the rule again wipes the old text, so a shorter one, as when the indexing figure
        // goes away, leaves no tail behind.
        mvwhline(stdscr, 0, 1, ACS_HLINE, COLS - 2);
        std::string text;
        if (ready() > 0) text = replay_header_text(host, idx.snapshot(at), playing, pace);
        else text = std::string("vrix ") + version + " replay  Hostname=" + host;
        // Kept so that the main loop redraws the line only when the whole percentage has changed.
        shown_percent = percent();
        if (shown_percent >= 0) text += "  indexing " + std::to_string(shown_percent) + "%";
        screen_text(0, 1, text.c_str());
        // This only stages the line; a caller that does not go on to end the pass has to call
        // doupdate itself.
        wnoutrefresh(stdscr);
    }

    void draw() {
        dirty = false;
        g.welcome = 0;
        if (ready() == 0) {
            // Nothing whole yet (a sorted file lists its time rows last).
            draw_header();
            screen_end_pass();
            return;
        }
        capture_file snap;
        if (idx.load(at, snap) < 0) user_message("replay: the capture file cannot be read");
        // The index may have grown since the last draw; resize keeps the earlier flags and adds
        // the new ones as not visited.
        if (visited.size() < ready()) visited.resize(ready(), false);
        bool first = !visited[at];
        visited[at] = true;
        const capture_snapshot s = idx.snapshot(at);
        g.elapsed = at > 0 ? epoch_of(s) - epoch_of(idx.snapshot(at - 1)) : fallback_gap;
        draw_header();
        replay_draw(snap, first);
        if (in_goto) {
            std::string prompt = "Go to time (hh:mm): " + goto_text;
            screen_text(LINES - 1, 2, prompt.c_str());
        }
        screen_end_pass();
    }

    void step(long by) {
        want = wait::none;
        // Signed on purpose: a step of -1 from 0 must give -1 for the clamp below, not wrap round
        // to a huge index.
        long to = static_cast<long>(at) + by;
        if (to < 0) to = 0;
        if (to >= static_cast<long>(ready()) && !idx.complete()) {
            // Past the part indexed: taken there once it is.
            want = wait::forward;
            want_at = static_cast<size_t>(to);
            return;
        }
        long n = static_cast<long>(ready());
        if (to >= n) {
            // A file still being written: what came since.
            idx.refresh();
            n = static_cast<long>(ready());
        }
        // With no snapshots at all n is 0, `to` becomes -1 and `at` is left alone.
        if (to >= n) to = n - 1;
        if (to >= 0) at = static_cast<size_t>(to);
    }

    void last() {
        if (!idx.complete()) {
            want = wait::last;
            return;
        }
        // at + ready() is never inside the indexed part, so step looks for newly written snapshots
        // before it clamps. From 3 of 10 it asks for 13 and, with none added, ends on 9.
        step(static_cast<long>(ready()));
    }

    // `minutes` counts from midnight, so 570 is 09:30. The date is that of the snapshot on show,
    // which makes a capture over several days search around the current day.
    void go_to(int minutes) {
        want = wait::none;
        capture_snapshot day = idx.snapshot(at);
        day.hour = minutes / 60;
        day.minute = minutes % 60;
        day.second = 0;
        want_time = epoch_of(day);
        if (!nearest_to_time()) want = wait::time;
    }

    // The snapshot nearest to want_time among those indexed; false (and no
    // move) when a later one not yet indexed may be nearer.
    bool nearest_to_time() {
        size_t best = at;
        double best_d = INFINITY;
        bool past = false;
        for (size_t i = 0; i < ready(); i++) {
            double t = epoch_of(idx.snapshot(i));
            double d = std::fabs(t - want_time);
            // Once a snapshot at or after the target is seen, later ones in time order can only be
            // further away, so the answer stands even if indexing goes on.
            past = past || t >= want_time;
            // A strict comparison keeps the earlier one on a tie: for 10:05 between 10:00 and
            // 10:10 it picks 10:00.
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        if (!past && !idx.complete()) return false;
        at = best;
        return true;
    }

    // A move that waited, once the index allows it.
    void settle() {
        // Keeps ready() - 1 below from wrapping when nothing is indexed yet.
        if (ready() == 0) return;
        switch (want) {
            case wait::last:
                if (idx.complete()) {
                    want = wait::none;
                    at = ready() - 1;
                    dirty = true;
                }
                break;
            case wait::forward:
                if (want_at < ready() || idx.complete()) {
                    want = wait::none;
                    // The file may end before the wanted snapshot: asking for index 12 of 10 lands
                    // on 9.
                    at = std::min(want_at, ready() - 1);
                    dirty = true;
                }
                break;
            case wait::time:
                if (nearest_to_time()) {
                    want = wait::none;
                    dirty = true;
                }
                break;
            default: break;
        }
    }

    // Hands the collected live keys over as one burst, then empties the buffer so that none is
    // applied twice.
    void flush_keys() {
        if (pending_keys.empty()) return;
        apply_keys(pending_keys.data(), static_cast<int>(pending_keys.size()));
        pending_keys.clear();
    }

    // One burst of input; true when something changed.
    bool take(const char* b, size_t n) {
        bool changed = false;
        for (size_t i = 0; i < n; i++) {
            char c = b[i];
            if (in_goto) {
                changed = true;
                if (c == '\r' || c == '\n' || goto_text.size() >= 5) {
                    in_goto = false;
                    // A text that is not a valid time gives -1: the prompt closes and the position
                    // stays.
                    int m = replay_parse_time(goto_text);
                    if (m >= 0) go_to(m);
                    if (c == '\r' || c == '\n') continue;
                } else if (c == 0x1b) {
                    in_goto = false;
                    continue;
                } else if ((c >= '0' && c <= '9') || c == ':') {
                    goto_text += c;
                    // Five characters make a full hh:mm, so "09:30" jumps at once, while "9:30"
                    // needs Enter.
                    if (goto_text.size() == 5) {
                        in_goto = false;
                        int m = replay_parse_time(goto_text);
                        if (m >= 0) go_to(m);
                    }
                    continue;
                } else if (c == 0x7f || c == 0x08) {
                    if (!goto_text.empty()) goto_text.pop_back();
                    continue;
                } else {
                    continue;
                }
            }
            key k = key::other;
            if (c == 0x1b && i + 2 < n && (b[i + 1] == '[' || b[i + 1] == 'O')) {
                // Cursor keys as terminals send them: ESC [ D, ESC O D, ESC [ 1 ~ ...
                char f = b[i + 2];
                size_t len = 3;
                if (f >= '0' && f <= '9' && i + 3 < n && b[i + 3] == '~') len = 4;
                if (f == 'D') k = key::back;
                else if (f == 'C') k = key::forward;
                else if (f == 'H' || (len == 4 && (f == '1' || f == '7'))) k = key::first;
                else if (f == 'F' || (len == 4 && (f == '4' || f == '8'))) k = key::last;
                else k = key::none;
                // The loop's own i++ takes the last byte: ESC [ 1 ~ starting at 0 moves i to 3,
                // and the loop goes on at 4.
                i += len - 1;
            } else if (c == 0x1b) {
                k = key::none;
            } else if (c == '<') {
                k = key::back;
            } else if (c == '>') {
                k = key::forward;
            } else if (c == 'G') {
                k = key::go_to;
            } else if (c == 'P') {
                k = key::play;
            } else if (c == '+') {
                k = key::faster;  // as live: doubles the time between
            } else if (c == '-') {
                k = key::slower;
            } else if (c == '0') {
                k = key::zero;
            }
            if (k == key::other) {
                pending_keys += c;
                changed = true;
                continue;
            }
            // Live keys typed before this one must act first, or a mixed burst would lose its
            // typed order.
            flush_keys();
            changed = true;
            switch (k) {
                case key::back: step(-1); break;
                case key::forward: step(1); break;
                case key::first:
                    want = wait::none;
                    at = 0;
                    break;
                case key::last: last(); break;
                case key::go_to:
                    in_goto = true;
                    goto_text.clear();
                    break;
                case key::play: playing = !playing; break;
                // Ten doublings from 1 reach the limit of 1024; halving stops at 1/1024 in the
                // same way.
                case key::faster: pace = pace * 2 > 1024 ? 1024 : pace * 2; break;
                case key::slower: pace = pace / 2 < 1.0 / 1024 ? 1.0 / 1024 : pace / 2; break;
                case key::zero:
                    replay_zero_peaks();
                    // With the flags cleared, each snapshot counts as a first showing again after
                    // the peaks are zeroed.
                    visited.assign(visited.size(), false);
                    break;
                default: break;
            }
        }
        flush_keys();
        if (changed) dirty = true;
        return changed;
    }

    // Waits up to `seconds` for keys; true when some were taken.
    bool wait_keys(double seconds) {
        pollfd pfd {STDIN_FILENO, POLLIN, 0};
        // A negative time becomes -1, which lets poll block until input comes; 0 only looks and
        // returns.
        int ms = seconds < 0 ? -1 : static_cast<int>(seconds * 1000);
        int r = poll(&pfd, 1, ms);
        exit_if_interrupted();
        // POLLHUP counts as input so that a closed terminal gets as far as the read below, where
        // its end is noticed.
        if (r <= 0 || !(pfd.revents & (POLLIN | POLLHUP))) return false;
        char buf[1024];
        ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
        if (got <= 0) {
            // No keyboard any more: nothing will come.
            if (ms < 0) exit(0);
            // On an ended input poll returns at once, so the time is slept here; otherwise timed
            // waits would turn into a busy loop.
            usleep(static_cast<useconds_t>(ms) * 1000);
            return false;
        }
        return take(buf, static_cast<size_t>(got));
    }
};

}  // namespace

std::string replay_header_text(const std::string& host, const capture_snapshot& s, bool playing,
                               double pace) {
    char buf[200];
    // The month comes from the file, and a value outside 1 to 12 would index past the table.
    const char* mon = s.month >= 1 && s.month <= 12 ? month_names[s.month - 1] : "???";
    snprintf(buf, sizeof buf, "vrix %s replay  Hostname=%s  %s %02d:%02d:%02d %02d-%s-%04d",
             version, host.c_str(), s.tag.c_str(), s.hour, s.minute, s.second, s.day, mon,
             s.year);
    std::string t = buf;
    if (playing) {
        // Shows speed, the inverse of pace: a pace of 0.5 reads x2 and a pace of 4 reads x0.25.
        snprintf(buf, sizeof buf, "  playing x%g", 1 / pace);
        t += buf;
    }
    return t;
}

// Turns h:mm or hh:mm into minutes since midnight, or -1. The minutes need two digits: "9:05"
// gives 545, but "9:5" is refused, as is "24:00".
int replay_parse_time(const std::string& text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() - colon != 3)
        return -1;
    int h = 0, m = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (i == colon) continue;
        if (text[i] < '0' || text[i] > '9') return -1;
    }
    h = atoi(text.substr(0, colon).c_str());
    m = atoi(text.substr(colon + 1).c_str());
    if (h > 23 || m > 59) return -1;
    return h * 60 + m;
}

int replay_main() {
    static replay_run run;
    std::string why;
    // A slice of the file between two looks at the keyboard.
    const uint64_t slice = 4 << 20;
    if (run.idx.open(g.replay_file, why, slice) < 0) {
        fprintf(stderr, "vrix: %s\n", why.c_str());
        return 1;
    }
    // A small file can be whole after the first slice, so an empty one is reported here before the
    // screen is set up.
    if (run.idx.complete() && run.idx.count() == 0) {
        fprintf(stderr, "vrix: %s holds no snapshots\n", g.replay_file.c_str());
        return 1;
    }
    std::string host = run.idx.aaa("host");
    run.host = host.empty() ? g.hostname : host;
    int interval = atoi(run.idx.aaa("interval").c_str());
    // atoi gives 0 for empty or non-numeric text, and the gap then stays at one second.
    if (interval > 0) run.fallback_gap = interval;
    replay_reset();
    // Without VRIX keys the CPU panel is the one shown.
    if (getenv("VRIX") == nullptr) g.show_smp = 1;
    screen_init();
    make_section_pads();
    checkinput();  // the VRIX keys
    double next_step = -1;  // when playing moves on (monotonic seconds)
    for (;;) {
        run.settle();
        if (run.dirty) run.draw();
        double wait = -1;  // for keys; -1: until one comes
        if (run.playing) {
            if (run.at + 1 < run.ready()) {
                double now = monotonic_seconds();
                // The deadline is set once per snapshot and kept over later passes, so waking up
                // early does not lengthen the gap. 300 recorded seconds at a pace of 1/4 make 75.
                if (next_step < 0) next_step = now + run.gap_after(run.at) * run.pace;
                if (now >= next_step) {
                    next_step = -1;
                    run.step(1);
                    run.dirty = true;
                    // Back to the top, which draws the new snapshot before its own gap starts to
                    // count.
                    continue;
                }
                wait = next_step - now;
            } else if (run.idx.complete()) {
                // Followed as it grows: look again in a second.
                if (run.idx.refresh() > 0) continue;
                wait = 1;
            }
        }
        if (!run.idx.complete()) {
            // Indexed a slice at a time: keys go first.
            if (run.wait_keys(0)) {
                // A key may have changed the position or the pace, so the gap is timed afresh.
                next_step = -1;
                continue;
            }
            if (run.idx.index_more(slice) < 0)
                user_message("replay: the capture file cannot be read");
            if (run.idx.complete() && run.idx.count() == 0) {
                // The screen is closed first so that the message appears on the normal terminal.
                screen_end();
                fprintf(stderr, "vrix: %s holds no snapshots\n", g.replay_file.c_str());
                return 1;
            }
            if (run.ready() > 0 && run.visited.empty()) run.dirty = true;  // the first one
            run.settle();
            if (!run.dirty && run.percent() != run.shown_percent) {
                run.draw_header(false);
                doupdate();
            }
            continue;
        }
        // With the file whole there is nothing else to do: this sleeps until a key, the playback
        // deadline or the next look for growth.
        if (run.wait_keys(wait)) next_step = -1;
    }
}

}  // namespace vrix
