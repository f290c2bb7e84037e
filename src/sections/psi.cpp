/*
 * Parses the kernel's three pressure files, works out stall percentages between two snapshots, and
 * shows the result as a panel or a capture row. On a live pass psi_read fills the slot of p,
 * psi_derive compares it with the slot of q and rebuilds st.fig, and psi_draw and psi_rows take
 * their figures from st.fig. In replay, psi_replay fills st.fig from a captured row instead, so
 * the same panel code draws it. psi_header_rows probes the files at capture start and decides
 * whether rows are written at all.
 */
#include "sections/psi.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/schema.h"
#include "capture/tags.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "screen/screen.h"
#include "sections/replay.h"

namespace vrix {

int show_psi = 0;

namespace {

WINDOW* padpsi = nullptr;

// Indexed by psi_resource, as is names, so both must keep the order cpu, memory, io. The names
// also begin the column names psi_replay looks up.
const char* const files[psi_resources] = {"/proc/pressure/cpu", "/proc/pressure/memory",
                                          "/proc/pressure/io"};
const char* const names[psi_resources] = {"cpu", "memory", "io"};
const char* const none_text = "pressure stall information not available (no /proc/pressure)";

struct psi_state {
    psi_reading reading[2][psi_resources];  // by snapshot slot, as p and q
    bool had[2] = {};                       // the slot holds a reading
    // A bit mask, bit i standing for files[i]: 2 means that only the memory file could not be
    // read.
    unsigned missing = 0;                   // files unreadable at the last reading
    bool said = false;                      // `missing` has been said
    bool headless = false;                  // none at capture start: no header, no rows
    std::vector<char> buf;
    psi_figures fig;
    // Kept open between passes; the messages of a failure are this section's own.
    kept_file kept[psi_resources] = {{-1, "", true}, {-1, "", true}, {-1, "", true}};
};
psi_state st;

const tag_def psi_def = make_def(tags::psi);
const tag_decl* const psi_tags[] = {&tags::psi};

// A number the kernel wrote after "key=": finite, and ending at a blank or the line's end.
bool number_at(const char* s, double& v) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure here.
    errno = 0;
    double x = strtod(s, &end);
    // strtod also takes "inf" and "nan", hence the isfinite test. On failure v keeps its old
    // value.
    if (end == s || errno != 0 || !std::isfinite(x) || (*end && *end != ' ' && *end != '\n'))
        return false;
    v = x;
    return true;
}

bool counter_at(const char* s, unsigned long long& v) {
    if (*s < '0' || *s > '9') return false;  // strtoull would take "-1" as its wrap
    char* end = nullptr;
    errno = 0;
    unsigned long long x = strtoull(s, &end, 10);
    // A number too large for the type sets errno and is refused, leaving v as it was.
    if (errno != 0 || (*end && *end != ' ' && *end != '\n')) return false;
    v = x;
    return true;
}

// Walks the blank-separated key=value fields from l up to stop. Unknown keys are passed over, and
// keys that do not appear leave their defaults in r. The number parsers are not given stop; they
// rely on the newline or terminator found there.
void parse_line(const char* l, const char* stop, psi_line& r) {
    r.present = true;
    for (const char* s = l; s < stop;) {
        while (s < stop && *s == ' ') s++;
        const char* eq = static_cast<const char*>(memchr(s, '=', static_cast<size_t>(stop - s)));
        const char* blank = static_cast<const char*>(memchr(s, ' ', static_cast<size_t>(stop - s)));
        // A word with no '=' of its own is skipped. In "abc avg10=0.50" the blank comes before the
        // first '=', so the walk resumes at that blank.
        if (!eq || (blank && blank < eq)) {
            s = blank ? blank : stop;
            continue;
        }
        std::string key(s, static_cast<size_t>(eq - s));
        const char* v = eq + 1;
        if (key == "avg10") {
            if (!number_at(v, r.avg10)) r.avg10 = __builtin_nan("");
        } else if (key == "avg60") {
            if (!number_at(v, r.avg60)) r.avg60 = __builtin_nan("");
        } else if (key == "avg300") {
            if (!number_at(v, r.avg300)) r.avg300 = __builtin_nan("");
        } else if (key == "total") {
            // An unreadable counter leaves has_total false, which makes stall_percent return NaN.
            r.has_total = counter_at(v, r.total);
        }
        s = blank ? blank : stop;
    }
}

void read_all(psi_reading (&to)[psi_resources]) {
    unsigned missing = 0;
    for (int i = 0; i < psi_resources; i++) {
        // One buffer serves all three files, because parse_pressure copies the numbers out before
        // the next read reuses it.
        if (st.kept[i].read(files[i], st.buf) < 0) {
            to[i] = psi_reading{};
            missing |= 1u << i;
            continue;
        }
        to[i] = parse_pressure(st.buf.data());
    }
    // Said once when it starts, not every pass it lasts.
    if (missing != st.missing) st.said = false;
    st.missing = missing;
    // The message comes again when the set of unreadable files changes. Going from mask 2 to mask
    // 6 clears `said`, and the new message names both memory and io.
    if (missing && !st.said) {
        st.said = true;
        // With three resources the full mask is (1 << 3) - 1 = 7, meaning that no file could be
        // read.
        if (missing == (1u << psi_resources) - 1) {
            error(none_text);
        } else {
            std::string msg = "pressure stall information not available -";
            for (int i = 0; i < psi_resources; i++)
                if (missing & (1u << i)) msg += std::string(" ") + files[i];
            error(msg.c_str());
        }
    }
}

void psi_read() {
    int s = snapshot_slot(p);
    read_all(st.reading[s]);
    // Set even if files failed; psi_derive also checks the `read` flag of each reading.
    st.had[s] = true;
}

psi_figures::kind kind_of(const psi_line& now, const psi_line* before) {
    psi_figures::kind k;
    k.present = now.present;
    if (!now.present) return k;
    k.avg10 = now.avg10;
    k.avg60 = now.avg60;
    k.avg300 = now.avg300;
    // With no earlier reading the stall share stays NaN, while the kernel's averages are still
    // usable.
    if (before) k.stall = stall_percent(now, *before, g.elapsed);
    return k;
}

void psi_derive() {
    int s = snapshot_slot(p), o = snapshot_slot(q);
    psi_figures& f = st.fig;
    f = psi_figures{};
    for (int i = 0; i < psi_resources; i++) {
        const psi_reading& now = st.reading[s][i];
        // A comparison needs the other slot to be filled and this same file to have been readable
        // then. Otherwise `before` is null and no stall share is worked out for the resource.
        const psi_reading* before = st.had[o] && st.reading[o][i].read ? &st.reading[o][i] : nullptr;
        f.r[i].read = now.read;
        f.any = f.any || now.read;
        if (!now.read) continue;
        f.r[i].some = kind_of(now.some, before ? &before->some : nullptr);
        f.r[i].full = kind_of(now.full, before ? &before->full : nullptr);
    }
}

// "%8.2f", or "-" where there is no figure.
struct cell {
    char buf[40];
    // NaN becomes a right-aligned "-" in the same width of 8, so a lacking figure does not shift
    // the columns after it.
    explicit cell(double v) {
        if (std::isnan(v))
            snprintf(buf, sizeof buf, "%8s", "-");
        else
            snprintf(buf, sizeof buf, "%8.2f", v);
    }
};

void draw_kind(int row, int col, const psi_figures::kind& k) {
    if (!k.present) {
        mvwprintw(padpsi, row, col, "%8s%8s%8s%8s", "-", "-", "-", "-");
        return;
    }
    // The temporary cells live until the end of the full expression, so their buffers stay valid
    // throughout the print call.
    mvwprintw(padpsi, row, col, "%s%s%s%s", cell(k.avg10).buf, cell(k.avg60).buf,
              cell(k.avg300).buf, cell(k.stall).buf);
}

void psi_draw() {
    const psi_figures& f = st.fig;
    title_bar(padpsi, "Pressure Stall");
    if (!f.any) {
        mvwprintw(padpsi, 1, 1, "%s", none_text);
        place_pad(padpsi, 2);
        return;
    }
    mvwprintw(padpsi, 1, 1, "%8s%s   %s", "", "------------- some -------------",
              "------------- full -------------");
    mvwprintw(padpsi, 2, 1, "%-8s%8s%8s%8s%8s   %8s%8s%8s%8s", "", "avg10", "avg60", "avg300",
              "stall%", "avg10", "avg60", "avg300", "stall%");
    for (int i = 0; i < psi_resources; i++) {
        mvwprintw(padpsi, 3 + i, 1, "%-8s", names[i]);
        if (!f.r[i].read) {
            mvwprintw(padpsi, 3 + i, 9, "not available (no %s)", files[i]);
            continue;
        }
        draw_kind(3 + i, 9, f.r[i].some);
        // Column 44 follows from the header: "some" starts at 9, takes four fields of 8 (32
        // columns), and a gap of 3 follows, 9 + 32 + 3 = 44.
        draw_kind(3 + i, 44, f.r[i].full);
    }
    mvwprintw(padpsi, 6, 1, "avgN: the kernel's average over N seconds   stall%%: share of this interval");
    place_pad(padpsi, 7);
}

value cell_value(double v) { return std::isnan(v) ? value::missing() : value(v); }

// Pushes 3 x 2 x 4 = 24 values: by resource, "some" before "full", then the three averages and the
// stall share. An unreadable file still pushes eight missing values, so later fields keep their
// places.
void psi_rows() {
    if (st.headless) return;
    const psi_figures& f = st.fig;
    std::vector<value> v;
    for (const psi_figures::resource& r : f.r)
        for (const psi_figures::kind* k : {&r.some, &r.full}) {
            v.push_back(cell_value(k->avg10));
            v.push_back(cell_value(k->avg60));
            v.push_back(cell_value(k->avg300));
            v.push_back(cell_value(k->stall));
        }
    out().row(psi_def, v);
}

void psi_header_rows() {
    if (!show_psi) return;
    // A kernel without the files at the start will not grow them: the
    // capture keeps no columns it could never fill (the ERROR row says why).
    psi_reading probe[psi_resources];
    // The probe goes to a local array, so no snapshot slot is marked as filled. read_all still
    // updates st.missing, which the next line tests, and st.said, so the same failure is not
    // reported again on the first pass.
    read_all(probe);
    st.headless = st.missing == (1u << psi_resources) - 1;
    if (!st.headless) out().header(psi_def, g.run_name.c_str());
}

// The figures of the snapshot's PSI row; an empty field stays NaN, so it
// draws as "-" as live does for a figure it lacks.
const char* psi_replay(const capture_file& snap, bool) {
    const capture_row* row = first_row(snap, tags::psi.tag);
    if (!row) return "";
    psi_figures& f = st.fig;
    f = psi_figures{};
    f.any = true;
    for (int i = 0; i < psi_resources; i++) {
        // `read` and `present` are set whatever the fields hold, so a file that was unreadable at
        // capture time draws as dashes, not as "not available".
        f.r[i].read = true;
        for (int k = 0; k < 2; k++) {
            psi_figures::kind& d = k ? f.r[i].full : f.r[i].some;
            d.present = true;
            // Builds names such as "cpu-some-avg10" and "io-full-stall%", which must match the
            // captured column names exactly.
            std::string base = std::string(names[i]) + (k ? "-full-" : "-some-");
            d.avg10 = value_or(snap, tags::psi.tag, row, base + "avg10", __builtin_nan(""));
            d.avg60 = value_or(snap, tags::psi.tag, row, base + "avg60", __builtin_nan(""));
            d.avg300 = value_or(snap, tags::psi.tag, row, base + "avg300", __builtin_nan(""));
            d.stall = value_or(snap, tags::psi.tag, row, base + "stall%", __builtin_nan(""));
        }
    }
    return nullptr;
}

const section_pad psi_pads[] = {{&padpsi, 7, 150, "Pressure Stall"}};
const char* const psi_help[] = {"\tS   = Pressure stall information (cpu, memory, io)"};
const panel_words psi_words[] = {{9, 54, "S = Pressure stall"}};

}  // namespace

// `read` is set even for null or empty text; such a reading simply has neither line present. The
// text must be null-terminated, and a last line without a newline is parsed too.
psi_reading parse_pressure(const char* text) {
    psi_reading r;
    r.read = true;
    if (!text) return r;
    for (const char* l = text; *l;) {
        const char* nl = strchr(l, '\n');
        const char* stop = nl ? nl : l + strlen(l);
        size_t n = static_cast<size_t>(stop - l);
        if (n >= 5 && strncmp(l, "some ", 5) == 0 && !r.some.present)
            parse_line(l + 5, stop, r.some);
        else if (n >= 5 && strncmp(l, "full ", 5) == 0 && !r.full.present)
            parse_line(l + 5, stop, r.full);
        l = nl ? nl + 1 : stop;
    }
    return r;
}

double stall_percent(const psi_line& now, const psi_line& before, double elapsed) {
    // The order test comes before the unsigned subtraction, which would wrap if the counter had
    // gone back. !(elapsed > 0) also turns away a NaN interval.
    if (!now.has_total || !before.has_total || now.total < before.total || !(elapsed > 0))
        return __builtin_nan("");
    // The counter is in microseconds and elapsed in seconds: a rise of 250000 over 2 seconds is
    // 250000 / 2000000 * 100 = 12.5 per cent.
    return static_cast<double>(now.total - before.total) / (elapsed * 1e6) * 100.0;
}

const psi_figures& psi_derived() { return st.fig; }

const section psi_section = {
    .name = "psi",
    .enabled = [] { return show_psi != 0; },
    .read = psi_read,
    .derive = psi_derive,
    .draw = psi_draw,
    .rows = psi_rows,
    .header_rank = 13,  // after every older tag's header
    .header_rows = psi_header_rows,
    .reset =
        [] {
            // The files are closed before the assignment below overwrites the objects that hold
            // them.
            for (kept_file& k : st.kept) k.close();
            st = psi_state{};
            show_psi = 0;
        },
    .show = &show_psi,
    .capture_show = 1,
    .keys = "S",
    .pads = psi_pads,
    .rates = true,
    .help_rank = 8,
    .help_lines = psi_help,
    .panel_help = psi_words,
    .tags = psi_tags,
    .replay = psi_replay,
    .panel_title = "Pressure Stall",
};

}  // namespace vrix
