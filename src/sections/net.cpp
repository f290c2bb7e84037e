#include "sections/net.h"

#include <unistd.h>

#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/schema.h"
#include "model/arith.h"
#include "model/cache.h"
#include "model/data.h"
#include "model/state.h"
#include "model/text.h"
#include "screen/screen.h"

namespace vrix {

namespace {

struct net_state {
    kept_file dev;
    std::vector<char> buf;
    net_stat ifnets[2][max_networks];  // one table per snapshot
    double read_peak[max_networks] = {};
    double write_peak[max_networks] = {};
    bool read_now = false;              // p holds a reading of this pass
    std::vector<std::string> start_names;  // the header's interfaces
    int row_columns = -1;               // interfaces the row defs are built for
    tag_def net_row{"NET", "", {}, "net.rrd"};
    tag_def packet_row{"NETPACKET", "", {}, "netpacket.rrd"};
    net_figures fig;
    neterr_figures err;
};
net_state st;

const char* const dev_path = "/proc/net/dev";

void close_stream() { st.dev.close(); }


}  // namespace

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

int net_parse(char* text, net_stat* out, int most) {
    char* line = text;
    // The kernel's two heading lines; without both there are no interfaces.
    for (int h = 0; h < 2; h++) {
        char* nl = strchr(line, '\n');
        if (!nl) return 0;
        line = nl + 1;
    }
    int i = 0;
    while (*line && i < most) {
        char* nl = strchr(line, '\n');
        char* next = nl ? nl + 1 : line + strlen(line);
        if (nl) *nl = '\0';
        if (strlen(line) > 1022) line[1022] = '\0';  // as one 1024-byte line read keeps
        strip_spaces(line);
        int items = net_parse_line(line, out[i]);
        if (items != 16) fprintf(stderr, "sscanf wanted 16 returned = %d line=%s\n", items, line);
        i++;
        line = next;
    }
    return i;
}

net_stat* net_records(const data* d) { return st.ifnets[snapshot_slot(d)]; }

void proc_net() {
    if (st.dev.read(dev_path, st.buf) < 0) {
        g.networks = 0;
        return;
    }
    g.networks = net_parse(st.buf.data(), net_records(p), max_networks);
}

void net_start() {
    proc_net();
    net_stat* now = net_records(p);
    net_stat* before = net_records(q);
    st.start_names.clear();
    for (int i = 0; i < g.networks; i++) {
        before[i] = now[i];
        st.read_peak[i] = st.write_peak[i] = 0.0;
        st.start_names.push_back(field_text(now[i].if_name));
    }
}

const net_figures& net_derived() { return st.fig; }
const neterr_figures& neterr_derived() { return st.err; }

namespace {

void net_read() {
    proc_net();
    st.read_now = true;
}

void net_derive() {
    const net_stat* now = net_records(p);
    const net_stat* before = net_records(q);
    net_figures& f = st.fig;
    f.networks = g.networks;
    for (int i = 0; i < g.networks; i++) {
        const net_stat& n = now[i];
        const net_stat& o = before[i];
        net_if_figures& x = f.ifs[i];
        float in_bytes = net_rate(n.if_ibytes, o.if_ibytes, g.elapsed);
        float out_bytes = net_rate(n.if_obytes, o.if_obytes, g.elapsed);
        x.name = n.if_name;
        x.read_kb = in_bytes / 1024.0f;
        x.write_kb = out_bytes / 1024.0f;
        x.in_packets = net_rate(n.if_ipackets, o.if_ipackets, g.elapsed);
        x.out_packets = net_rate(n.if_opackets, o.if_opackets, g.elapsed);
        x.in_size = net_mean_size(in_bytes, x.in_packets);
        x.out_size = net_mean_size(out_bytes, x.out_packets);
        if (x.read_kb > st.read_peak[i]) st.read_peak[i] = x.read_kb;
        if (x.write_kb > st.write_peak[i]) st.write_peak[i] = x.write_kb;
        x.read_peak = st.read_peak[i];
        x.write_peak = st.write_peak[i];
    }
}

void net_draw() {
    const net_figures& f = st.fig;
    title_bar(padnet, "Network I/O");
    mvwprintw(padnet, 1, 0,
              "I/F Name Recv=KB/s Trans=KB/s packin packout insize outsize Peak->Recv Trans");
    for (int i = 0; i < f.networks; i++) {
        const net_if_figures& x = f.ifs[i];
        mvwprintw(padnet, i + 2, 0,
                  "%8s %7.1f %7.1f    %6.1f   %6.1f  %6.1f %6.1f    %7.1f %7.1f   ", x.name,
                  static_cast<double>(x.read_kb), static_cast<double>(x.write_kb),
                  static_cast<double>(x.in_packets), static_cast<double>(x.out_packets),
                  static_cast<double>(x.in_size), static_cast<double>(x.out_size), x.read_peak,
                  x.write_peak);
    }
    place_pad(padnet, f.networks + 2);
}

// Each row holds the receive columns, then the transmit ones, then the
// empty field that leaves its trailing comma.
void size_row_defs(int n) {
    if (st.row_columns == n) return;
    st.row_columns = n;
    for (tag_def* t : {&st.net_row, &st.packet_row}) {
        t->columns.assign(static_cast<size_t>(2 * n), column{""});
        t->columns.push_back({"", form::blank});
        t->rrd_columns = 2 * n;
    }
}

void net_rows() {
    const net_figures& f = st.fig;
    size_row_defs(f.networks);
    value kb[2 * max_networks + 1], packets[2 * max_networks + 1];
    for (int i = 0; i < f.networks; i++) {
        kb[i] = f.ifs[i].read_kb;
        kb[f.networks + i] = f.ifs[i].write_kb;
        packets[i] = f.ifs[i].in_packets;
        packets[f.networks + i] = f.ifs[i].out_packets;
    }
    size_t n = static_cast<size_t>(2 * f.networks + 1);
    out().row(st.net_row, std::span<const value>(kb, n));
    out().row(st.packet_row, std::span<const value>(packets, n));
}

void net_header_rows() {
    std::vector<std::string> names;
    for (const std::string& s : st.start_names) {
        std::string padded = s.size() < 2 ? s + std::string(2 - s.size(), ' ') : s;
        names.push_back(padded);
    }
    std::vector<std::string> text;
    for (const char* side : {"-read-KB/s", "-write-KB/s"})
        for (const std::string& s : names) text.push_back(s + side);
    for (const char* side : {"-read/s", "-write/s"})
        for (const std::string& s : names) text.push_back(s + side);
    size_t half = 2 * names.size();
    tag_def net{"NET", "Network I/O", {}, ""};
    tag_def packet{"NETPACKET", "Network Packets", {}, ""};
    for (size_t k = 0; k < half; k++) net.columns.push_back({text[k].c_str()});
    for (size_t k = half; k < text.size(); k++) packet.columns.push_back({text[k].c_str()});
    net.columns.push_back({"", form::blank});
    packet.columns.push_back({"", form::blank});
    out().header(net, g.run_name.c_str());
    // Left open: the disk headers that follow each begin with a line break.
    out().header(packet, g.run_name.c_str(), false);
}

void net_reset() {
    close_stream();
    st = net_state{};
}

void net_key(char c) {
    if (c != '0') return;
    for (int i = 0; i < g.networks && i < max_networks; i++)
        st.read_peak[i] = st.write_peak[i] = 0.0;
}

uint64_t error_sum(const net_stat* t, int n) {
    uint64_t sum = 0;
    for (int i = 0; i < n; i++) sum += t[i].if_ierrs + t[i].if_oerrs + t[i].if_ocolls;
    return sum;
}

void neterr_derive() {
    // Without a reading in this pass p and q are two old readings, not a
    // change: comparing them would raise the panel at every pass.
    if (st.read_now && g.networks >= 1 &&
        error_sum(net_records(p), g.networks) != error_sum(net_records(q), g.networks))
        g.show_neterror = 3;
    neterr_figures& e = st.err;
    e.shown = g.show_neterror != 0;
    e.networks = g.networks;
    e.counts = net_records(p);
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

const section net_section = {
    "net",
    [] { return g.show_net != 0; },
    net_read,
    net_derive,
    net_draw,
    net_rows,
    6,
    net_header_rows,
    nullptr,
    net_reset,
    net_key,
    [] { st.read_now = false; },
};

const section neterr_section = {
    "neterr", [] { return true; }, nullptr, neterr_derive, neterr_draw, nullptr, 0, nullptr,
    nullptr, nullptr, nullptr, nullptr};

}  // namespace vrix
