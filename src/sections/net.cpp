#include "sections/net.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/schema.h"
#include "capture/tags.h"
#include "model/arith.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "model/text.h"
#include "screen/message.h"
#include "screen/screen.h"
#include "sections/replay.h"

namespace vrix {

namespace {

struct net_state {
    kept_file dev;
    std::vector<char> buf;
    net_reading ifnets[2];  // one reading per snapshot
    device_columns cols;    // every interface of the run, in the order first seen
    bool told_full = false;
    double read_peak[max_networks] = {};  // by run column
    double write_peak[max_networks] = {};
    long pass = 0;          // counts the passes, so a reading knows whether q's is the one before
    size_t first = 0;       // interfaces of the start, whose columns are grouped
    std::vector<std::string> header_text;  // the column names the header defs point into
    size_t row_columns = static_cast<size_t>(-1);  // interfaces the row defs are built for
    tag_def net_row = make_def(tags::net);
    tag_def packet_row = make_def(tags::netpacket);
    net_figures fig;
    neterr_figures err;
};
net_state st;
const tag_decl* const net_tags[] = {&tags::net, &tags::netpacket};

const char* const dev_path = "/proc/net/dev";

void close_stream() { st.dev.close(); }

net_reading& reading(const data* d) { return st.ifnets[snapshot_slot(d)]; }

// The name a normalised line begins with, cut as the record keeps it.
std::string_view line_name(const char* line) {
    size_t n = 0;
    while (line[n] && !isspace(static_cast<unsigned char>(line[n]))) n++;
    return std::string_view(line, std::min(n, sizeof(net_stat::if_name) - 1));
}

}  // namespace

void net_reading::clear() {
    count = 0;
    ignored = 0;
    for (int& a : at) a = -1;
}

float net_rate(uint64_t now, uint64_t before, double elapsed) {
    if (!(elapsed > 0.0)) return 0.0f;
    double r = static_cast<double>(counter_rise(now, before)) / elapsed;
    return r > FLT_MAX ? FLT_MAX : static_cast<float>(r);
}

float net_mean_size(float byte_rate, float packet_rate) {
    if (byte_rate == 0.0f || packet_rate == 0.0f) return 0.0f;
    return byte_rate / packet_rate;
}

int net_parse_line(const char* line, net_stat& r) {
    const char* s = line;
    while (isspace(static_cast<unsigned char>(*s))) s++;
    if (!*s) return -1;
    const char* name = s;
    while (*s && !isspace(static_cast<unsigned char>(*s))) s++;
    // A longer name is cut, never written past the record's buffer.
    size_t n = static_cast<size_t>(s - name);
    if (n > sizeof r.if_name - 1) n = sizeof r.if_name - 1;
    memcpy(r.if_name, name, n);
    r.if_name[n] = '\0';
    uint64_t skipped = 0;
    uint64_t* const into[] = {&r.if_ibytes, &r.if_ipackets, &r.if_ierrs,   &r.if_idrop,
                              &r.if_ififo,  &r.if_iframe,   &skipped,      &skipped,
                              &r.if_obytes, &r.if_opackets, &r.if_oerrs,   &r.if_odrop,
                              &r.if_ofifo,  &r.if_ocolls,   &r.if_ocarrier};
    int items = 1;
    for (uint64_t* v : into) {
        if (!take_u64(s, *v)) break;
        items++;
    }
    return items;
}

int net_parse(char* text, net_reading& now, const net_reading& before, device_columns& cols) {
    now.clear();
    char* line = text;
    // The kernel's two heading lines; without both there are no interfaces.
    for (int h = 0; h < 2; h++) {
        char* nl = strchr(line, '\n');
        if (!nl) return 0;
        line = nl + 1;
    }
    while (*line) {
        char* nl = strchr(line, '\n');
        char* next = nl ? nl + 1 : line + strlen(line);
        if (nl) *nl = '\0';
        if (strlen(line) > 1022) line[1022] = '\0';  // as one 1024-byte line read keeps
        strip_spaces(line);
        std::string_view name = line_name(line);
        if (name.empty()) {
            user_message("sscanf wanted 16 returned = %d line=%s\n", -1, line);
            line = next;
            continue;
        }
        int c = cols.find(name);
        if (c < 0 && cols.size() < static_cast<size_t>(max_networks)) c = cols.column(name);
        if (c < 0 || now.at[c] >= 0) {
            // Without a column of its own it would push its values into
            // another interface's; a repeated name would give one two readings.
            now.ignored++;
            line = next;
            continue;
        }
        int i = now.count++;
        net_stat& r = now.rec[i];
        r = before.at[c] >= 0 ? before.rec[before.at[c]] : net_stat{};
        int items = net_parse_line(line, r);
        if (items != 16) user_message("sscanf wanted 16 returned = %d line=%s\n", items, line);
        now.col[i] = c;
        now.at[c] = i;
        line = next;
    }
    return now.count;
}

const net_stat* net_records(const data* d) { return reading(d).rec; }
const device_columns& net_columns() { return st.cols; }

void proc_net() {
    net_reading& now = reading(p);
    if (st.dev.read(dev_path, st.buf) < 0) {
        now.clear();
    } else {
        net_parse(st.buf.data(), now, reading(q), st.cols);
        if (now.ignored && !st.told_full) {
            st.told_full = true;
            error("more than 32 network interfaces: the later ones are left out");
        }
    }
    now.pass = st.pass;
    g.networks = now.count;
}

void net_start() {
    reading(q).clear();
    proc_net();
    reading(q) = reading(p);
    st.first = st.cols.size();
    for (int c = 0; c < max_networks; c++) st.read_peak[c] = st.write_peak[c] = 0.0;
}

const net_figures& net_derived() { return st.fig; }
net_figures& net_replay_figures() { return st.fig; }
const neterr_figures& neterr_derived() { return st.err; }

namespace {

void net_read() { proc_net(); }

// q's reading is the one before p's: taken in the previous pass. When the
// panel was off for a while it is older, and its differences span more
// than one interval.
bool paired(const net_reading& now, const net_reading& before) {
    return before.pass >= 0 && before.pass + 1 == now.pass;
}

void net_derive() {
    const net_reading& now = reading(p);
    const net_reading& before = reading(q);
    bool pair = paired(now, before);
    net_figures& f = st.fig;
    f.networks = now.count;
    for (int& a : f.at) a = -1;
    for (int i = 0; i < now.count; i++) {
        const net_stat& n = now.rec[i];
        int c = now.col[i];
        int j = pair ? before.at[c] : -1;
        net_if_figures& x = f.ifs[i];
        f.at[c] = i;
        x = net_if_figures{};
        x.name = n.if_name;
        // Seen for the first time (or back after a gap): its counts are
        // since boot, not since the last pass; rates start with its next reading.
        x.rated = j >= 0;
        if (x.rated) {
            const net_stat& o = before.rec[j];
            float in_bytes = net_rate(n.if_ibytes, o.if_ibytes, g.elapsed);
            float out_bytes = net_rate(n.if_obytes, o.if_obytes, g.elapsed);
            x.read_kb = in_bytes / 1024.0f;
            x.write_kb = out_bytes / 1024.0f;
            x.in_packets = net_rate(n.if_ipackets, o.if_ipackets, g.elapsed);
            x.out_packets = net_rate(n.if_opackets, o.if_opackets, g.elapsed);
            x.in_size = net_mean_size(in_bytes, x.in_packets);
            x.out_size = net_mean_size(out_bytes, x.out_packets);
            if (x.read_kb > st.read_peak[c]) st.read_peak[c] = x.read_kb;
            if (x.write_kb > st.write_peak[c]) st.write_peak[c] = x.write_kb;
        }
        x.read_peak = st.read_peak[c];
        x.write_peak = st.write_peak[c];
    }
}

// A pad row, cleared first: the row above it may have held a longer name.
void pad_row(WINDOW* pad, int row) {
    wmove(pad, row, 0);
    wclrtoeol(pad);
}

void net_draw() {
    const net_figures& f = st.fig;
    title_bar(padnet, "Network I/O");
    mvwprintw(padnet, 1, 0,
              "I/F Name Recv=KB/s Trans=KB/s packin packout insize outsize Peak->Recv Trans");
    for (int i = 0; i < f.networks; i++) {
        const net_if_figures& x = f.ifs[i];
        pad_row(padnet, i + 2);
        if (!x.rated) {
            // No rate yet: blank, not a 0.0 that was never measured.
            mvwprintw(padnet, i + 2, 0,
                      "%8s %7s %7s    %6s   %6s  %6s %6s    %7.1f %7.1f   ", x.name, "", "", "",
                      "", "", "", x.read_peak, x.write_peak);
            continue;
        }
        mvwprintw(padnet, i + 2, 0,
                  "%8s %7.1f %7.1f    %6.1f   %6.1f  %6.1f %6.1f    %7.1f %7.1f   ", x.name,
                  static_cast<double>(x.read_kb), static_cast<double>(x.write_kb),
                  static_cast<double>(x.in_packets), static_cast<double>(x.out_packets),
                  static_cast<double>(x.in_size), static_cast<double>(x.out_size), x.read_peak,
                  x.write_peak);
    }
    place_pad(padnet, f.networks + 2);
}

// Where an interface's receive and transmit values sit in a row: those of
// the start all receive, then all transmit, as the header written at start
// has them; each later one adds its pair at the end, so no column moves and
// the earlier rows still read under the newer header. The empty field last
// leaves each row's trailing comma.
size_t read_at(size_t c) {
    return c < st.first ? c : 2 * c;
}
size_t write_at(size_t c) {
    return c < st.first ? st.first + c : 2 * c + 1;
}

void size_row_defs(size_t n) {
    if (st.row_columns == n) return;
    st.row_columns = n;
    for (tag_def* t : {&st.net_row, &st.packet_row}) {
        t->columns.assign(2 * n, column{""});
        t->columns.push_back({"", form::blank});
        t->rrd_columns = static_cast<int>(2 * n);
    }
}

// The header rows of every column so far.
void header_defs(tag_def& net, tag_def& packet) {
    size_t n = st.cols.size();
    std::vector<std::string>& text = st.header_text;
    text.assign(4 * n, std::string());
    for (size_t c = 0; c < n; c++) {
        std::string s = field_text(st.cols.name(c));
        if (s.size() < 2) s.append(2 - s.size(), ' ');
        text[read_at(c)] = s + "-read-KB/s";
        text[write_at(c)] = s + "-write-KB/s";
        text[2 * n + read_at(c)] = s + "-read/s";
        text[2 * n + write_at(c)] = s + "-write/s";
    }
    net = make_def(tags::net);
    packet = make_def(tags::netpacket);
    for (size_t k = 0; k < 2 * n; k++) net.columns.push_back({text[k].c_str()});
    for (size_t k = 2 * n; k < 4 * n; k++) packet.columns.push_back({text[k].c_str()});
    net.columns.push_back({"", form::blank});
    packet.columns.push_back({"", form::blank});
}

void net_rows() {
    const net_figures& f = st.fig;
    // A new interface since the header in force: a fresh header, each just
    // before its first row that needs it. rrd lines keep the first header's.
    bool fresh = st.cols.headed() && st.cols.header_due();
    tag_def net_head, packet_head;
    if (fresh) header_defs(net_head, packet_head);
    size_t n = st.cols.in_row();
    size_row_defs(n);
    value kb[2 * max_networks + 1], packets[2 * max_networks + 1];
    for (size_t c = 0; c < n; c++) {
        size_t r = read_at(c), w = write_at(c);
        int i = f.at[c];
        if (i < 0 || !f.ifs[i].rated) {
            kb[r] = kb[w] = packets[r] = packets[w] = value::missing();
            continue;
        }
        const net_if_figures& x = f.ifs[i];
        kb[r] = x.read_kb;
        kb[w] = x.write_kb;
        packets[r] = x.in_packets;
        packets[w] = x.out_packets;
    }
    std::span<const value> kbs(kb, 2 * n + 1), packs(packets, 2 * n + 1);
    if (fresh) out().header(net_head, g.run_name.c_str());
    out().row(st.net_row, kbs);
    if (fresh) {
        out().header(packet_head, g.run_name.c_str());
        st.cols.header_written();
    }
    out().row(st.packet_row, packs);
}

void net_header_rows() {
    tag_def net, packet;
    if (!st.cols.headed()) st.first = st.cols.size();
    header_defs(net, packet);
    out().header(net, g.run_name.c_str());
    out().header(packet, g.run_name.c_str());
    st.cols.header_written();
}

void net_reset() {
    close_stream();
    st = net_state{};
}

void net_key(char c) {
    if (c != '0') return;
    for (int k = 0; k < max_networks; k++) st.read_peak[k] = st.write_peak[k] = 0.0;
}

// Whether an interface's receive errors, transmit errors or collisions
// changed between the two readings, each interface against its own.
bool errors_changed(const net_reading& now, const net_reading& before) {
    for (int i = 0; i < now.count; i++) {
        int j = before.at[now.col[i]];
        if (j < 0) continue;
        const net_stat& n = now.rec[i];
        const net_stat& o = before.rec[j];
        if (n.if_ierrs != o.if_ierrs || n.if_oerrs != o.if_oerrs || n.if_ocolls != o.if_ocolls)
            return true;
    }
    return false;
}

void neterr_derive() {
    const net_reading& now = reading(p);
    const net_reading& before = reading(q);
    // Without a reading in this pass p and q are two old readings, not a
    // change: comparing them would raise the panel at every pass.
    if (now.pass == st.pass && paired(now, before) && errors_changed(now, before))
        g.show_neterror = 3;
    neterr_figures& e = st.err;
    e.shown = g.show_neterror != 0;
    e.networks = now.count;
    e.counts = now.rec;
    if (g.show_neterror > 0) g.show_neterror--;
}

void neterr_draw() {
    const neterr_figures& e = st.err;
    if (!e.shown) return;
    title_bar(padneterr, "Network Error Counters");
    mvwprintw(padneterr, 1, 0,
              "I/F Name iErrors iDrop iOverrun iFrame oErrors   oDrop oOverrun oCarrier oColls ");
    for (int i = 0; i < e.networks; i++) {
        const net_stat& n = e.counts[i];
        pad_row(padneterr, i + 2);
        mvwprintw(padneterr, i + 2, 0, "%8s %7lu %7lu %7lu %7lu %7lu %7lu %7lu %7lu %7lu",
                  n.if_name, static_cast<unsigned long>(n.if_ierrs),
                  static_cast<unsigned long>(n.if_idrop), static_cast<unsigned long>(n.if_ififo),
                  static_cast<unsigned long>(n.if_iframe), static_cast<unsigned long>(n.if_oerrs),
                  static_cast<unsigned long>(n.if_odrop), static_cast<unsigned long>(n.if_ofifo),
                  static_cast<unsigned long>(n.if_ocarrier),
                  static_cast<unsigned long>(n.if_ocolls));
    }
    place_pad(padneterr, e.networks + 2);
}

}  // namespace

namespace {
const section_pad net_pads[] = {{&padnet, 256, 150, "Network I/O"}};
const char* const net_help[] = {"\tn   = Network stats and errors"};
const panel_words net_words[] = {{7, 0, "n = Network stats"}};
const section_pad neterr_pads[] = {{&padneterr, 256, 150, nullptr, [] { return g.show_neterror != 0; }}};
}  // namespace

const section net_section = {
    .name = "net",
    .enabled = [] { return g.show_net != 0; },
    .read = net_read,
    .derive = net_derive,
    .draw = net_draw,
    .rows = net_rows,
    .header_rank = 6,
    .header_rows = net_header_rows,
    .reset = net_reset,
    .pass_start = [] { st.pass++; },
    .show = &g.show_net,
    .capture_show = 1,
    .keys = "n",
    .key =
        [](char c) {
            if (c == 'n') {  // the errors come and go with the network
                g.show_net = g.show_net == 0 ? 1 : 0;
                g.show_neterror = g.show_net ? 3 : 0;
            }
            net_key(c);
        },
    .pads = net_pads,
    .rates = true,
    .startup_read = true,
    .help_rank = 9,
    .help_lines = net_help,
    .panel_help = net_words,
    .tags = net_tags,
    .replay = replay_net_panel,
};

const section neterr_section = {
    .name = "neterr",
    .enabled = [] { return true; },
    .derive = neterr_derive,
    .draw = neterr_draw,
    .show = &g.show_neterror,
    .pads = neterr_pads,
    .replay = replay_neterr_panel,
    .panel_title = "Network Error Counters",
};

}  // namespace vrix
