/*
 * Reads the kernel's disk counters, turns the change between two readings into figures per disk,
 * and shows them as a busy map, a panel and capture rows. proc_disk fills the table of the current
 * snapshot from one of three sources, and disk_derive matches it by name with the previous one and
 * fills the figures that the panels, the rows and the disk groups use. In replay disk_replay fills
 * the same figures from a capture. A disk keeps one column for the whole run, which places its
 * values in the rows and also finds its peaks.
 */
#include "sections/disk.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "capture/capture.h"
#include "capture/schema.h"
#include "capture/tags.h"
#include "capture/series.h"
#include "model/arith.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/keymap.h"
#include "model/state.h"
#include "model/text.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "sections/replay.h"
#include "sections/verbose.h"

namespace vrix {

namespace {

// One character per percent, looked up with map_index: 47 gives '0' and 95 gives '@', as the key
// above the map says.
const char* const busy_map_ch =
    "_____.....----------++++++++++oooooooooo0000000000OOOOOOOOOO8888888888XXXXXXXXXX##########"
    "@@@@@@@@@@*";

struct disk_state {
    int mode = disk_unknown;
    kept_file diskstats, partitions;
    std::vector<dsk_stat> dk[2];  // one table per snapshot
    // How many entries of dk count. The parsers lengthen a table but do not shrink it, so entries
    // past this number are leftovers of earlier lines or readings.
    int count[2] = {0, 0};
    std::vector<std::string> names[2];
    std::vector<dsk_stat> idle[2];  // listed, but no I/O yet
    first_index<std::string> index[2];
    // A disk's column for the run, in every row kind and split row; also
    // the key of its peaks, so a peak stays with its disk.
    device_columns cols;
    // Indexed by disk_fig::col and not by the place in the reading, and made longer when new disks
    // take columns.
    std::vector<double> busy_peak, rate_peak;
    // Nonzero until a disk panel has been shown once; disk_derive and disk_first_time_take clear
    // it, disk_first_pass sets it again.
    int first_time = 1;
    disk_figures fig;
    std::vector<char> buf;
    // Replay: the figures come from a capture's rows, which carry neither the
    // source nor the I/O in flight; the names the figures point at.
    bool replayed = false;
    std::vector<std::string> replay_names;
};
disk_state st;

// --- a scanf-like reader whose numbers cannot overflow

void skip_blanks(const char*& s) {
    while (*s && isspace(static_cast<unsigned char>(*s))) s++;
}

// strtoll stops at the ends of its own range and the result is then cut to that of int, so no
// input overflows. Without a number it returns false, with the blanks already passed.
bool get_int(const char*& s, int& out) {
    skip_blanks(s);
    char* e = nullptr;
    long long v = strtoll(s, &e, 10);
    if (e == s) return false;
    out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    s = e;
    return true;
}


bool get_name(const char*& s, char (&out)[32]) {
    skip_blanks(s);
    if (!*s) return false;
    size_t n = 0;
    while (*s && !isspace(static_cast<unsigned char>(*s))) {
        // Keeps 31 characters and walks over the rest, so that the number after a long name is
        // read from the right place.
        if (n < sizeof out - 1) out[n++] = *s;
        s++;
    }
    out[n] = '\0';
    return true;
}

// Unlike get_int and get_name this does not pass over blanks: the character has to stand right
// here.
bool get_char(const char*& s, char c) {
    if (*s != c) return false;
    s++;
    return true;
}

// Sectors to kilobytes, transfers and the average size since boot.
void finish(dsk_stat& d) {
    // A sector is 512 bytes, so two make a kilobyte: 80 sectors become 40. The halving has to come
    // before disk_bsize, which expects kilobytes.
    d.dk_rkb /= 2;
    d.dk_wkb /= 2;
    d.dk_xfers = d.dk_reads + d.dk_writes;
    d.dk_bsize = disk_bsize(d.dk_rkb, d.dk_wkb, d.dk_xfers);
}

// Calls f(line, length with its newline) for each line of text.
template <class F>
void each_line(const char* text, F f) {
    const char* s = text;
    while (*s) {
        const char* nl = strchr(s, '\n');
        size_t n = nl ? static_cast<size_t>(nl - s) + 1 : strlen(s);
        // The copy ends where the line ends. strtoll passes over newlines as blanks, so on the
        // whole text a short line would take its missing numbers from the line below. A false from
        // f ends the walk.
        if (!f(std::string(s, n))) return;
        s += n;
    }
}

void diskstats_complaint(int items, const char* line) {
    user_message("disk sscanf wanted 14 but returned=%d line=%s\n", items, line);
}

// The whole file, through a stream kept open between passes.
const char* read_source(kept_file& f, const char* path) {
    // The text lives in the shared buffer and holds until the next read of either source. On null
    // the caller keeps its count at 0, which means a pass without disks.
    return f.read(path, st.buf) < 0 ? nullptr : st.buf.data();
}

void proc_disk() {
    // The source is chosen once, by which file exists, and kept until disk_reset, so that two
    // readings to be compared come from the same kind of counters.
    if (st.mode == disk_unknown) {
        struct stat sb;
        if (stat(root_path("/proc/diskstats").c_str(), &sb) == 0)
            st.mode = disk_diskstats;
        else if (stat(root_path("/proc/partitions").c_str(), &sb) == 0)
            st.mode = disk_partitions;
        else
            st.mode = disk_stat_io;
    }
    std::vector<dsk_stat>& dk = st.dk[snapshot_slot(p)];
    int n = 0;
    if (st.mode == disk_diskstats) {
        if (const char* t = read_source(st.diskstats, "/proc/diskstats"))
            n = parse_diskstats(t, dk, g.diskmax, diskstats_complaint,
                                &st.idle[snapshot_slot(p)]);
    } else if (st.mode == disk_partitions) {
        if (const char* t = read_source(st.partitions, "/proc/partitions"))
            n = parse_partitions(t, dk, g.diskmax);
    } else {
        proc_read(P_STAT);
        const proc_file& f = proc[P_STAT];
        for (int i = 0; i < f.lines; i++) {
            if (strncmp(f.line[i], "disk_io", 7) != 0) continue;
            n = parse_disk_io(f.line[i], dk, g.diskmax);
            if (n < 0) {
                // No part of a line we cannot read is trusted: this pass has
                // no disk reading.
                error("unparsable disk_io entry - /proc/stat");
                n = 0;
            }
            break;
        }
    }
    int s = snapshot_slot(p);
    st.count[s] = n;
    g.disks = n;
    std::vector<std::string>& names = st.names[s];
    // The names follow the table just read, cut to its valid part, and the index is brought up to
    // date after them; disk_derive and disk_position both look disks up through it.
    names.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        if (names[i] != dk[i].dk_name) names[i] = dk[i].dk_name;
    st.index[s].refresh(names.data(), names.size());
}

double change(uint64_t now, uint64_t before) {
    return static_cast<double>(counter_rise(now, before));
}

// A device that was listed without I/O in the previous reading.
const dsk_stat* idle_reading(const std::vector<dsk_stat>& idle, const std::string& name) {
    for (const dsk_stat& d : idle)
        if (name == d.dk_name) return &d;
    return nullptr;
}

// --- the section's steps

void disk_read() { proc_disk(); }

// Entry i of the figures belongs to entry i of the current reading. The disk groups rely on this
// when they use a result of disk_position as an index into them.
void disk_derive() {
    disk_figures& f = st.fig;
    int ps = snapshot_slot(p), qs = snapshot_slot(q);
    const std::vector<dsk_stat>& P = st.dk[ps];
    const std::vector<dsk_stat>& Q = st.dk[qs];
    int qn = st.count[qs];
    double e = g.elapsed > 0 ? g.elapsed : 0;
    auto rate = [e](double v) { return e > 0 ? v / e : 0.0; };
    f.each.resize(static_cast<size_t>(g.disks));
    f.top_busy = 0;
    f.top_name.clear();
    for (int i = 0; i < g.disks; i++) {
        const dsk_stat& a = P[i];
        // The same disk in the previous reading, by name (the same place
        // first, as the list mostly stands still).
        const std::string& name = st.names[ps][i];
        int j = i < qn && st.names[qs][i] == name ? i : st.index[qs].find(name);
        disk_fig& d = f.each[i];
        d = disk_fig{};
        d.col = st.cols.column(name);
        // Points into the current snapshot's table and is good only until that slot is filled
        // again.
        d.name = a.dk_name;
        d.inflight = a.dk_inflight;
        d.time_now = a.dk_time;
        // A disk that had done no I/O is kept apart from the table. Its idle entry serves as the
        // earlier reading, so its very first transfers already show as a rate.
        const dsk_stat* was = j >= 0 && j < qn ? &Q[j] : idle_reading(st.idle[qs], name);
        if (!was) continue;  // no earlier reading: no rate yet
        const dsk_stat& b = *was;
        d.rated = true;
        d.d_time = change(a.dk_time, b.dk_time);
        d.d_rkb = change(a.dk_rkb, b.dk_rkb);
        d.d_wkb = change(a.dk_wkb, b.dk_wkb);
        d.d_xfers = change(a.dk_xfers, b.dk_xfers);
        d.d_reads = change(a.dk_reads, b.dk_reads);
        d.d_rmerge = change(a.dk_rmerge, b.dk_rmerge);
        d.d_writes = change(a.dk_writes, b.dk_writes);
        d.d_wmerge = change(a.dk_wmerge, b.dk_wmerge);
        d.d_rmsec = change(a.dk_rmsec, b.dk_rmsec);
        d.d_wmsec = change(a.dk_wmsec, b.dk_wmsec);
        // With diskstats the counter is in hundredths of a second, so its rise per second is a
        // percentage: 250 over 5 seconds gives 50.
        d.busy = rate(d.d_time);
        d.read = rate(d.d_rkb);
        d.write = rate(d.d_wkb);
        // The count of the interval, while xfers_s is the same per second. The average size in KB
        // uses the count, so it needs no elapsed time: 640 KB in 80 transfers is 8 KB.
        d.xfers = d.d_xfers;
        d.xfers_s = rate(d.d_xfers);
        d.bsize = d.xfers > 0 ? (d.d_rkb + d.d_wkb) / d.xfers : 0.0;
        d.reads_s = rate(d.d_reads);
        d.writes_s = rate(d.d_writes);
        // Of equally busy disks the first is kept. When no disk was busy the name stays empty.
        if (d.busy > f.top_busy) {
            f.top_busy = d.busy;
            f.top_name = a.dk_name;
        }
    }
    if (!g.cursed) return;
    // Whichever disk panel comes first after start-up asks the user to wait.
    f.waiting = st.first_time != 0;
    // f.waiting was taken from the flag just before, so this pass still shows the wait text and
    // the next one shows figures.
    if (g.show_diskmap || g.show_disk) st.first_time = 0;
    // With both panels on, the map carries the wait text and the disk panel draws at once;
    // disk_draw follows the same rule. A pass in which the disk panel waits leaves the peaks
    // alone.
    bool io_waiting = f.waiting && !g.show_diskmap;
    if (!g.show_disk || io_waiting) return;
    // A disk seen for the first time has just taken a new column, and the loop below indexes by
    // column, so the peaks must be long enough first.
    if (st.busy_peak.size() < st.cols.size()) {
        st.busy_peak.resize(st.cols.size(), 0.0);
        st.rate_peak.resize(st.cols.size(), 0.0);
    }
    for (const disk_fig& d : f.each) {
        if (d.busy > st.busy_peak[d.col]) st.busy_peak[d.col] = d.busy;
        if (d.read + d.write > st.rate_peak[d.col]) st.rate_peak[d.col] = d.read + d.write;
    }
}

// The pad holds `rows` rows and the two below them.
void fit(WINDOW*& pad, int rows) {
    if (pad && getmaxy(pad) < rows + 2) wresize(pad, rows + 2, getmaxx(pad));
}

int map_index(double busy) {
    if (!(busy >= 0)) return 0;  // NaN too
    // Figures above 100% do occur in sampled counters; cutting them to 99 keeps the index within
    // the table and shows them as '@'.
    if (busy > 99) return 99;
    return static_cast<int>(busy);
}

void draw_map(bool waiting) {
    // Three heading rows, then 64 disks to a row: 100 disks take rows 3 and 4, five rows in all.
    int rows = 4 + g.disks / 64;
    fit(padmap, rows);
    title_bar(padmap, "Disk %Busy Map");
    mvwprintw(padmap, 0, 18, "Key: @=90 #=80 X=70 8=60 O=50 0=40 o=30 +=20 -=10 .=5 _=0%%");
    mvwprintw(padmap, 1, 0,
              "             Disk No.  1         2         3         4         5         6   ");
    if (waiting) {
        mvwprintw(padmap, 2, 0, "Please wait - collecting disk data");
    } else {
        mvwprintw(padmap, 2, 0,
                  "Disks=%-4d   0123456789012345678901234567890123456789012345678901234567890123",
                  g.disks);
        mvwprintw(padmap, 3, 0, "disk 0 to 63 ");
        // Disk 70 lands on row 4, column 19: one row further down for the first 64, and 6 places
        // in from column 13.
        for (int i = 0; i < g.disks; i++)
            mvwprintw(padmap, 3 + i / 64, 13 + i % 64, "%c",
                      busy_map_ch[map_index(st.fig.each[i].busy)]);
    }
    place_pad(padmap, rows);
}

const char* source_name() {
    switch (st.mode) {
        case disk_diskstats: return "/proc/diskstats";
        case disk_partitions: return "/proc/partitions";
        default: return "/proc/stat+disk_io";
    }
}

int clamp_int(uint64_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

// Draws 50 cells of 2% from column 28, shared between R and W by the KB read and written. At 60%
// busy with 30 KB/s read and 10 written the read part is 22.5 cells, drawn as 23, and W fills up
// to cell 30.
void draw_bar(int r, const disk_fig& d, double peak) {
    mvwprintw(paddisk, r, 27, "|%50s", "");
    double b = d.busy > 100 ? 100 : d.busy;
    double rate = d.read + d.write;
    // Also catches a busy figure that is not a number, and keeps the divisions below away from a
    // rate of zero. The text is for a disk whose busy counter has never moved.
    if (!(b > 0) || rate <= 0.1) {
        if (d.time_now == 0) mvwprintw(paddisk, r, 27, "| disk busy not available");
    } else {
        double rlen = d.read * b / rate * 0.5;
        double total = rlen + d.write * b / rate * 0.5;
        if (total <= 50.0) {
            wmove(paddisk, r, 28);
            int c = 0;
            if (rlen > 0) {
                // Runs at least once, so a small amount of reading still shows one R.
                do {
                    colour_on(paddisk, 12);
                    wprintw(paddisk, "R");
                    colour_off(paddisk);
                } while (++c < rlen && c < 50);
            }
            while (c < total && c < 50) {
                colour_on(paddisk, 11);
                wprintw(paddisk, "W");
                colour_off(paddisk);
                c++;
            }
        }
    }
    // Drawn after the bar, because a full bar reaches into column 77 and would cover the edge.
    mvwprintw(paddisk, r, 77, "|");
    // The peak mark uses the bar's scale: 60% stands at column 58. A peak of 100% would come out
    // at 78 and is held at the edge, column 77.
    int at = 28 + static_cast<int>((peak > 100 ? 100 : peak < 0 ? 0 : peak) * 0.5);
    mvwprintw(paddisk, r, at > 77 ? 77 : at, ">");
}

void draw_disks(bool waiting) {
    const bool graph = g.show_disk == 2;
    fit(paddisk, g.disks + 3);
    title_bar(paddisk, "Disk I/O");
    if (!st.replayed) mvwprintw(paddisk, 0, 12, "%s", source_name());
    mvwprintw(paddisk, 0, 31, "mostly in KB/s");
    mvwprintw(paddisk, 0, 50, "Warning:contains duplicates");
    if (graph) {
        mvwprintw(paddisk, 1, 0, "DiskName Busy  ");
        colour_on(paddisk, 6);
        mvwprintw(paddisk, 1, 15, "Read ");
        colour_on(paddisk, 3);
        mvwprintw(paddisk, 1, 20, "Write");
        colour_off(paddisk);
        mvwprintw(paddisk, 1, 25, "KB|0          |25         |50          |75       100|");
    } else {
        mvwprintw(paddisk, 1, 0,
                  "DiskName Busy    Read    Write       Xfers   Size  Peak%%  Peak-RW    InFlight ");
    }
    if (waiting) {
        mvwprintw(paddisk, 2, 0, "Please wait - collecting disk data");
        place_pad(paddisk, 3);
        return;
    }
    const std::vector<disk_fig>& each = st.fig.each;
    double scale = 1.0;
    if (graph) {
        // One disk above 9999.9 KB/s turns the figures of all rows to MB, since they share one
        // heading. The bars are not affected, as they work from the unscaled rates.
        for (int i = 0; i < g.disks; i++) {
            if (each[i].read > 9999.9 || each[i].write > 9999.9) {
                colour_on(paddisk, 1);
                mvwprintw(paddisk, 1, 25, "MB");
                colour_off(paddisk);
                scale = 1.0 / 1024;
                break;
            }
        }
    }
    double total_read = 0, total_write = 0, total_xfers = 0, total_xfers_s = 0;
    int k = 0;
    for (int i = 0; i < g.disks; i++) {
        const disk_fig& d = each[i];
        // Added before quiet disks are passed over, so the totals also cover disks that have no
        // row on the screen.
        total_read += d.read;
        total_write += d.write;
        total_xfers += d.xfers;
        total_xfers_s += d.xfers_s;
        if (!g.show_all && d.busy < 1.0) continue;
        const char* name = d.name;
        size_t len = strlen(name);
        // Shows the last eight characters, where the numbers that tell disks apart stand:
        // "nvme0n1p12" becomes "me0n1p12".
        if (len > 8) name += len - 8;
        int r = 2 + k;
        // A reference, because the graph form cuts the stored peak itself to 100 and not just the
        // value it draws.
        double& peak = st.busy_peak[d.col];
        if (graph) {
            mvwprintw(paddisk, r, 0, "%-8s %3.0f%% %6.1f %6.1f", name, d.busy, d.read * scale,
                      d.write * scale);
            if (peak > 100) peak = 100;
            draw_bar(r, d, peak);
        } else if (st.replayed) {
            mvwprintw(paddisk, r, 0, "%-8s %3.0f%% %8.1f %8.1fKB/s %6.1f %5.1fKB  %3.0f%% %9.1fKB/s",
                      name, d.busy, d.read, d.write, d.xfers_s, d.bsize, peak,
                      st.rate_peak[d.col]);
        } else {
            mvwprintw(paddisk, r, 0,
                      "%-8s %3.0f%% %8.1f %8.1fKB/s %6.1f %5.1fKB  %3.0f%% %9.1fKB/s %3d", name,
                      d.busy, d.read, d.write, d.xfers_s, d.bsize, peak, st.rate_peak[d.col],
                      clamp_int(d.inflight));
        }
        // Counts the rows drawn, not the disks passed, so hidden disks leave no gaps and the
        // totals follow right below.
        k++;
    }
    double e = g.elapsed > 0 ? g.elapsed : 0;
    // Replayed rates stand as recorded, whatever the times of the snapshots say.
    double xfers_s = st.replayed ? total_xfers_s : e > 0 ? total_xfers / e : 0.0;
    mvwprintw(paddisk, 2 + k, 0,
              "Totals Read-MB/s=%-8.1f Writes-MB/s=%-8.1f Transfers/sec=%-8.1f", total_read / 1024, total_write / 1024, xfers_s);
    if (!st.replayed) {
        place_pad(paddisk, k + 3);
        return;
    }
    mvwprintw(paddisk, 3 + k, 0, "%s: %s", graph ? "Disk source" : "InFlight, disk source",
              not_captured_text);
    place_pad(paddisk, k + 4);
}

void disk_draw() {
    bool waiting = st.fig.waiting;
    if (g.show_diskmap) {
        draw_map(waiting);
        waiting = false;
    }
    if (g.show_disk) draw_disks(waiting);
}

// --- capture rows

struct disk_kind {
    tag_def def;    // tag, header title, rrd file stem
    bool extended;  // DISKREADS/DISKWRITES: diskstats with -D only
    double disk_fig::*v;
};
// The headings and the data rows both walk this table, so its order is their order in the capture.
const disk_kind kinds[] = {
    {make_def(tags::diskbusy), false, &disk_fig::busy},
    {make_def(tags::diskread), false, &disk_fig::read},
    {make_def(tags::diskwrite), false, &disk_fig::write},
    {make_def(tags::diskxfer), false, &disk_fig::xfers_s},
    {make_def(tags::diskbsize), false, &disk_fig::bsize},
    {make_def(tags::diskreads), true, &disk_fig::reads_s},
    {make_def(tags::diskwrites), true, &disk_fig::writes_s},
};
const tag_decl* const disk_tags[] = {&tags::diskbusy,  &tags::diskread,  &tags::diskwrite,
                                     &tags::diskxfer,  &tags::diskbsize, &tags::diskreads,
                                     &tags::diskwrites};

bool extended_rows() { return g.extended_disk == 1 && st.mode == disk_diskstats; }

// "TAG<suffix>,title run,name,..." of split row r (whole line).
void split_header(std::string& s, const disk_kind& k, size_t r) {
    size_t per = static_cast<size_t>(g.disks_per_line);
    // The last split row may be short: with 64 disks to a line and 70 columns, row 1 covers
    // columns 64 to 69.
    size_t end = std::min(st.cols.size(), (r + 1) * per);
    s.append(k.def.tag).append(dskgrp(static_cast<int>(r * per))).append(",");
    s.append(k.def.title).append(" ").append(field_text(g.run_name));
    for (size_t c = r * per; c < end; c++) s.append(",").append(field_text(st.cols.name(c)));
    s += '\n';
}

void disk_rows() {
    if (!g.show_disk) return;
    size_t n = st.cols.in_row();
    if (n == 0) {
        out().text("\n");
        return;
    }
    // Each column's disk in this reading, when it has a rate.
    std::vector<const disk_fig*> at(n, nullptr);
    // Turns the figures from reading order into column order. A column whose disk is gone or has
    // no rate keeps null and leaves its field empty below.
    for (const disk_fig& d : st.fig.each)
        if (d.rated && static_cast<size_t>(d.col) < n && !at[d.col]) at[d.col] = &d;
    // Disks new since the header rows in force: their split rows are headed
    // afresh (rrd lines keep the first header's disks and have none).
    const size_t per = static_cast<size_t>(g.disks_per_line);
    const bool fresh = st.cols.header_due();
    // The split row that holds the first column without a heading. With 64 disks to a line and 70
    // headed, that is row 1, and row 0 keeps its heading. disks_per_line has to be above zero here
    // and in dskgrp.
    const size_t first_due = st.cols.in_header() / per;
    const size_t splits = (n + per - 1) / per;
    std::string s;
    s.reserve(n * 8 * 7 + 256);
    for (const disk_kind& k : kinds) {
        if (k.extended && !extended_rows()) continue;
        bool rrd = g.show_rrd && !k.def.rrd.empty();
        const bool busy = k.v == &disk_fig::busy;
        for (size_t r = 0; r < splits; r++) {
            // The rows gathered so far go out first, so that the new heading stands directly
            // before the row it describes.
            if (fresh && r >= first_due) {
                // Through the writer as a header: a lost snapshot must not take it.
                out().text(s);
                s.clear();
                std::string h;
                split_header(h, k, r);
                out().header_text(h);
            }
            std::string suffix = dskgrp(static_cast<int>(r * per));
            if (rrd)
                s.append("rrdtool update ").append(k.def.rrd).append(suffix).append(".rrd ");
            else
                s.append(k.def.tag).append(suffix).append(",");
            s.append(tag());
            for (size_t c = r * per; c < n && c < (r + 1) * per; c++) {
                s += rrd ? ':' : ',';
                if (!at[c]) {
                    if (rrd) s += 'U';  // a data row leaves the field empty
                    continue;
                }
                double v = at[c]->*k.v;
                // Busy outside 0 to 100 is not written as measured: 103.2 becomes 101.00 in a data
                // row and U for rrd. The other kinds have no such limit.
                if (busy && (v > 100 || v < 0))
                    s.append(rrd ? "U" : "101.00");
                else
                    format_value(s, form::f1, value(v));
            }
            s += '\n';
        }
    }
    // Waits until the loop is done, because each row kind writes its own new headings under the
    // same `fresh`.
    if (fresh) st.cols.header_written();
    out().text(s);
}

void disk_first_pass() { st.first_time = 1; }

void close_streams() {
    st.diskstats.close();
    st.partitions.close();
}

// The streams are closed first, while the state that holds them is still there. Columns, peaks and
// the choice of source are dropped along with the readings.
void disk_reset() {
    close_streams();
    st = disk_state{};
}

void disk_key(char c) {
    if (c != '0') return;
    // Sets the values to zero but keeps the length, as the columns of the disks stay valid.
    std::fill(st.busy_peak.begin(), st.busy_peak.end(), 0.0);
    std::fill(st.rate_peak.begin(), st.rate_peak.end(), 0.0);
}

// --- replay

// The values of one row kind by disk name, over its split rows; a disk's
// empty field (gone, or no rate yet) gives none. The disk names in column
// order into `order` when asked.
std::map<std::string, double> replay_kind(const capture_file& snap, const std::string& base,
                                          std::vector<std::string>* order) {
    std::map<std::string, double> v;
    // Tries the suffixes that dskgrp can produce: none, 1 to 15, and the text for anything beyond.
    // A missing split row does not end the search, since later ones may still be there.
    for (int split = 0; split <= 16; split++) {
        std::string tag = base + (split == 0    ? std::string()
                                  : split <= 15 ? std::to_string(split)
                                                : std::string("Too-Many-Disks"));
        const capture_row* r = first_row(snap, tag);
        if (!r) continue;
        const std::vector<std::string>* cols = snap.tags.at(tag).columns_of(*r);
        if (!cols) continue;
        for (const std::string& name : *cols) {
            double x = 0;
            // The first value found for a name stands. A field without a value leaves the disk out
            // of this kind altogether, so the caller can tell it from a zero.
            if (v.count(name) || !replay_value(snap, tag, *r, name, x)) continue;
            v[name] = x;
            if (order) order->push_back(name);
        }
    }
    return v;
}

const char* replay_disk_panel(const capture_file& snap, bool first_visit) {
    return disk_replay(snap, first_visit) ? nullptr : "";
}

}  // namespace

// Returns false, with the figures untouched, when the snapshot has no busy row. A row with nothing
// but empty fields still counts and gives a panel without disks.
bool disk_replay(const capture_file& snap, bool first_visit) {
    std::vector<std::string> order;
    auto busy = replay_kind(snap, tags::diskbusy.tag, &order);
    if (order.empty() && !first_row(snap, tags::diskbusy.tag)) return false;
    auto read = replay_kind(snap, tags::diskread.tag, nullptr);
    auto write = replay_kind(snap, tags::diskwrite.tag, nullptr);
    auto xfer = replay_kind(snap, tags::diskxfer.tag, nullptr);
    auto bsize = replay_kind(snap, tags::diskbsize.tag, nullptr);
    auto reads = replay_kind(snap, tags::diskreads.tag, nullptr);
    auto writes = replay_kind(snap, tags::diskwrites.tag, nullptr);
    st.replayed = true;
    st.replay_names.clear();
    // A disk needs a value in all five basic kinds to be shown; the read and write counts are
    // optional. The list has to be complete before the figures take pointers into its strings, as
    // adding to it could move them.
    for (const std::string& name : order)
        if (read.count(name) && write.count(name) && xfer.count(name) && bsize.count(name))
            st.replay_names.push_back(name);
    disk_figures& f = st.fig;
    f = disk_figures{};
    f.each.resize(st.replay_names.size());
    // The drawing code loops up to g.disks over f.each, so the two must agree.
    g.disks = static_cast<int>(f.each.size());
    for (size_t i = 0; i < f.each.size(); i++) {
        const std::string& name = st.replay_names[i];
        disk_fig& d = f.each[i];
        d.rated = true;
        d.name = name.c_str();
        d.col = st.cols.column(name);
        d.busy = busy[name];
        d.read = read[name];
        d.write = write[name];
        d.xfers_s = xfer[name];
        // The rows record a rate, so the count is worked back from it: 40 per second over 10
        // seconds gives 400.
        d.xfers = d.xfers_s * (g.elapsed > 0 ? g.elapsed : 0);
        d.bsize = bsize[name];
        if (reads.count(name)) d.reads_s = reads[name];
        if (writes.count(name)) d.writes_s = writes[name];
        d.time_now = 1;  // the rows do not say the source lacks busy time
        if (d.busy > f.top_busy) {
            f.top_busy = d.busy;
            f.top_name = name;
        }
    }
    if (st.busy_peak.size() < st.cols.size()) {
        st.busy_peak.resize(st.cols.size(), 0.0);
        st.rate_peak.resize(st.cols.size(), 0.0);
    }
    // A snapshot raises the peaks on its first visit alone, so coming back to it after the peaks
    // were zeroed does not bring its old values in again.
    if (first_visit)
        for (const disk_fig& d : f.each) {
            st.busy_peak[d.col] = std::max(st.busy_peak[d.col], d.busy);
            st.rate_peak[d.col] = std::max(st.rate_peak[d.col], d.read + d.write);
        }
    return true;
}

void disk_replay_zero_peaks() { disk_key('0'); }

namespace {
const section_pad disk_pads[] = {
    {&padmap, 24, 150, "Disk %Busy Map", [] { return g.show_diskmap != 0; }},
    {&paddisk, 256, 150, "Disk I/O", [] { return g.show_disk != 0; }},
};
const char* const disk_help[] = {
    "\td   = Disk I/O Graphs",
    "\tD   = Disk I/O Stats",
    "\to   = Disk I/O Map (one character per disk showing how busy it is)",
};
const panel_words disk_words[] = {{8, 0, "d = Disk I/O Graphs D=Stats"},
                                  {8, 33, "o = Disks %Busy Map"}};
}  // namespace

// Also enabled when just the verbose or the disk group panel is on, because the groups are summed
// from this section's figures. Its rows still depend on show_disk, which disk_rows tests itself.
const section disk_section = {
    .name = "disks",
    .enabled =
        [] {
            return g.show_disk != 0 || g.show_diskmap != 0 || g.show_verbose != 0 ||
                   g.show_dgroup != 0;
        },
    .read = disk_read,
    .derive = disk_derive,
    .draw = disk_draw,
    .rows = disk_rows,
    .header_rank = 8,
    .header_rows = disk_header_rows,
    .first_pass = disk_first_pass,
    .reset = disk_reset,
    .show = &g.show_disk,
    .capture_show = 1,
    .keys = "DdOo",
    .key =
        [](char c) {
            // 'D' asks for statistics and 'd' for graphs. The key of the other form switches over,
            // and the key of the form already shown turns the panel off.
            int& d = g.show_disk;  // 0 off, 1 statistics, 2 graphs; other values stay
            if (c == 'D') d = d == 0 || d == 2 ? 1 : d == 1 ? 0 : d;
            if (c == 'd') d = d == 0 || d == 1 ? 2 : d == 2 ? 0 : d;
            if (c == 'O' || c == 'o') toggle(g.show_diskmap);
            if (c == '.' && g.show_all) d = 1;  // minimum mode off
            disk_key(c);
        },
    .pads = disk_pads,
    .rates = true,
    .startup_read = true,
    .waited = [] { disk_first_time_take(); },
    .help_rank = 11,
    .help_lines = disk_help,
    .panel_help = disk_words,
    .tags = disk_tags,
    .replay = replay_disk_panel,
};

// Gives bytes, unlike the KB of disk_fig::bsize, and drops the fraction before scaling: 100 KB in
// 8 transfers is 12 KB, so 12288.
uint64_t disk_bsize(uint64_t rkb, uint64_t wkb, uint64_t xfers) {
    return xfers == 0 ? 0 : ((rkb + wkb) / xfers) * 1024;
}

// Returns the blank before the bracket, so a caller that wants the next match has to go on from
// one place further.
const char* proc_find_sb(const char* s) {
    for (; *s; s++)
        if (s[0] == ' ' && s[1] == '(') return s;
    return nullptr;
}

// Returns the number of disks that have done I/O since boot; the others go to `idle` and take no
// place in dk. Three lines with an untouched disk in the middle give 2.
int parse_diskstats(const char* text, std::vector<dsk_stat>& dk, int max,
                    void (*complain)(int items, const char* line), std::vector<dsk_stat>* idle) {
    if (idle) idle->clear();
    int i = 0;
    each_line(text, [&](const std::string& line) {
        // The limit is on disks with I/O. Reading stops once it is reached, so idle disks further
        // down are not listed either.
        if (i >= max) return false;
        if (static_cast<int>(dk.size()) <= i) dk.resize(static_cast<size_t>(i) + 1);
        dsk_stat& d = dk[i];
        d = dsk_stat{};
        const char* s = line.c_str();
        // In the order of the fields in the file. Sectors go into the KB members at first, and
        // finish() turns them into kilobytes.
        uint64_t* const v[] = {&d.dk_reads,  &d.dk_rmerge,   &d.dk_rkb,  &d.dk_rmsec,
                               &d.dk_writes, &d.dk_wmerge,   &d.dk_wkb,  &d.dk_wmsec,
                               &d.dk_inflight, &d.dk_time, &d.dk_11};
        // Counts as sscanf would: three for the device and up to eleven counters, 14 in all.
        // Fields beyond those are not looked at, so a longer line is still complete.
        int items = 0;
        if (get_int(s, d.dk_major) && ++items && get_int(s, d.dk_minor) && ++items &&
            get_name(s, d.dk_name) && ++items) {
            for (uint64_t* x : v) {
                if (!take_u64(s, *x)) break;
                items++;
            }
        }
        if (items == 0) {
            const char* t = line.c_str();
            skip_blanks(t);
            if (!*t) items = -1;  // scanf's end of input
        }
        // The four numbers have landed in the first four counters, whatever they mean, so they are
        // copied out before being put in place. From 10 80 5 40 come 10 reads, 40 KB read, 5
        // writes and 20 KB written.
        if (items == 7) {
            // An old partition line: reads, read sectors, writes, write sectors.
            uint64_t r = d.dk_reads, rs = d.dk_rmerge, w = d.dk_rkb, ws = d.dk_rmsec;
            d.dk_reads = r;
            d.dk_rkb = rs;
            d.dk_writes = w;
            d.dk_wkb = ws;
            d.dk_rmerge = d.dk_rmsec = 0;
            d.dk_partition = 1;
        } else if (items != 14 && complain) {
            complain(items, line.c_str());
        }
        finish(d);
        // From milliseconds to hundredths of a second, so that the rise per second reads as a
        // percentage.
        d.dk_time /= 10;
        // Without I/O i stays put, and the next line overwrites this entry.
        if (d.dk_xfers != 0)
            i++;
        else if (idle && items > 0)
            idle->push_back(d);
        return true;
    });
    return i;
}

// Unlike parse_diskstats this keeps disks without any I/O, so the table can be longer for the same
// machine.
int parse_partitions(const char* text, std::vector<dsk_stat>& dk, int max) {
    int i = 0, skipped = 0;
    each_line(text, [&](const std::string& raw) {
        // The file opens with a heading and an empty line, which hold no device.
        if (skipped < 2) {
            skipped++;
            return true;
        }
        if (i >= max) return false;
        std::string line = raw;
        strip_spaces(line.data());
        if (static_cast<int>(dk.size()) <= i) dk.resize(static_cast<size_t>(i) + 1);
        dsk_stat& d = dk[i];
        d = dsk_stat{};
        const char* s = line.c_str();
        uint64_t* const v[] = {&d.dk_reads,  &d.dk_rmerge, &d.dk_rkb,      &d.dk_rmsec,
                               &d.dk_writes, &d.dk_wmerge, &d.dk_wkb,      &d.dk_wmsec,
                               &d.dk_inflight, &d.dk_use,  &d.dk_aveq};
        // A line without a device name (a stray blank line) is no device.
        if (!(get_int(s, d.dk_major) && get_int(s, d.dk_minor) && take_u64(s, d.dk_blocks) &&
              get_name(s, d.dk_name)))
            return true;
        // A line that ends after the device name leaves the counters at zero and still counts as a
        // device.
        for (uint64_t* x : v)
            if (!take_u64(s, *x)) break;
        finish(d);
        // Busy time from the use column, as diskstats gives it.
        d.dk_time = d.dk_use / 10;
        i++;
        return true;
    });
    return i;
}

// Reads entries such as "(3,0):(12,8,64,4,32)": this one gives dev-3-0 with 12 transfers, 8 reads
// of 32 KB in total and 4 writes of 16 KB.
int parse_disk_io(const char* line, std::vector<dsk_stat>& dk, int max) {
    size_t len = strlen(line);
    int n = 0;
    // Starts after "disk_io:", whose own colon must not count. From there each colon stands for
    // one disk.
    for (size_t k = 8; k < len; k++)
        if (line[k] == ':') n++;
    if (n > max) n = max;
    if (static_cast<int>(dk.size()) < n) dk.resize(static_cast<size_t>(n));
    const char* at = line;
    int i = 0;
    for (; i < n; i++) {
        // Goes on one place past the last match, or the same bracket would be found again.
        const char* sb = proc_find_sb(i == 0 ? line : at + 1);
        if (!sb) break;
        at = sb;
        dsk_stat& d = dk[i];
        d = dsk_stat{};
        const char* s = sb;
        skip_blanks(s);
        int64_t v[5] = {};
        int items = 0;
        if (get_char(s, '(') && get_int(s, d.dk_major) && ++items && get_char(s, ',') &&
            get_int(s, d.dk_minor) && ++items && get_char(s, ')') && get_char(s, ':') &&
            get_char(s, '(')) {
            for (int k = 0; k < 5; k++) {
                if (k > 0 && !get_char(s, ',')) break;
                const char* b = s;
                skip_blanks(b);
                char* e = nullptr;
                long long x = strtoll(b, &e, 10);
                if (e == b) break;
                v[k] = x;
                s = e;
                items++;
            }
        }
        // Two device numbers and five counters are needed. One bad entry rejects the whole line,
        // and proc_disk then reports it and takes the pass as having no disks.
        if (items < 7) return -1;
        d.dk_noinfo = v[0];
        d.dk_reads = static_cast<uint64_t>(v[1]);
        d.dk_rkb = static_cast<uint64_t>(v[2]) / 2;
        d.dk_writes = static_cast<uint64_t>(v[3]);
        d.dk_wkb = static_cast<uint64_t>(v[4]) / 2;
        d.dk_xfers = static_cast<uint64_t>(d.dk_noinfo);
        d.dk_bsize = disk_bsize(d.dk_rkb, d.dk_wkb, d.dk_xfers);
        // The line carries no busy time, so half the number of transfers stands in for it: 8 reads
        // and 4 writes give 6.
        d.dk_time = (d.dk_reads + d.dk_writes) / 2;
        snprintf(d.dk_name, sizeof d.dk_name, "dev-%d-%d", d.dk_major, d.dk_minor);
    }
    return i;
}

int disk_mode() { return st.mode; }
const disk_figures& disk_derived() { return st.fig; }

int disk_position(const std::string& name) { return st.index[snapshot_slot(p)].find(name); }

double disk_top_busy() { return st.fig.top_busy; }
const char* disk_top_name() { return st.fig.top_name.c_str(); }

// Reads and clears in one step, so the first panel to ask gets the wait text and later ones do
// not, until disk_first_pass or a reset.
int disk_first_time_take() {
    int was = st.first_time;
    st.first_time = 0;
    return was;
}

// Puts the same reading into both snapshots, so the disks found at the start have an earlier
// reading to be compared with in the next pass.
void disk_initial() {
    proc_disk();
    int ps = snapshot_slot(p), qs = snapshot_slot(q);
    st.dk[qs] = st.dk[ps];
    st.count[qs] = st.count[ps];
    st.names[qs] = st.names[ps];
    st.idle[qs] = st.idle[ps];
    st.index[qs].refresh(st.names[qs].data(), st.names[qs].size());
}

// The tag suffix for the split row of column i. With 64 disks to a line, column 0 gives none,
// column 64 gives "1", and from column 1024 on the rows share one suffix.
std::string dskgrp(int i) {
    int n = static_cast<int>(static_cast<float>(i) / static_cast<float>(g.disks_per_line));
    if (n == 0) return "";
    if (n <= 15) return std::to_string(n);
    return "Too-Many-Disks";
}

void disk_header_rows() {
    // The first reading's disks take the first columns, in the kernel's order.
    for (const std::string& name : st.names[snapshot_slot(p)]) st.cols.column(name);
    std::string s;
    std::string run = field_text(g.run_name);
    size_t per = static_cast<size_t>(g.disks_per_line);
    for (const disk_kind& k : kinds) {
        if (k.extended && !extended_rows()) continue;
        for (size_t r = 0; r * per < st.cols.size(); r++) split_header(s, k, r);
    }
    out().text(s);
    // Records which columns now have headings, so that disk_rows later heads just the split rows
    // with new disks.
    st.cols.header_written();
}

}  // namespace vrix
