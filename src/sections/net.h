// Network: "/proc/net/dev" reader, the Network I/O and Network Error Counters
// panels, NET and NETPACKET rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <cstdint>

#include "capture/series.h"
#include "sections/section.h"

namespace vrix {

inline constexpr int max_networks = 32;

// One interface as "/proc/net/dev" counts it since boot.
struct net_stat {
    char if_name[68] = "";
    uint64_t if_ibytes = 0;
    uint64_t if_obytes = 0;
    uint64_t if_ipackets = 0;
    uint64_t if_opackets = 0;
    uint64_t if_ierrs = 0;
    uint64_t if_oerrs = 0;
    uint64_t if_idrop = 0;
    uint64_t if_ififo = 0;
    uint64_t if_iframe = 0;
    uint64_t if_odrop = 0;
    uint64_t if_ofifo = 0;
    uint64_t if_ocarrier = 0;
    uint64_t if_ocolls = 0;
};

// One reading of "/proc/net/dev": the interfaces in file order, each tied
// to its run-wide column, so a reading is paired with the one before it by
// name, never by position.
struct net_reading {
    int count = 0;
    net_stat rec[max_networks];
    int col[max_networks] = {};  // the run column of rec[i]
    int at[max_networks];        // the rec index of run column c; -1: not in this reading
    long pass = -1;              // the pass it was taken in
    int ignored = 0;             // lines left out: no column free, or a name seen twice
    net_reading() { clear(); }
    void clear();
};

struct net_if_figures {
    const char* name = "";
    bool rated = false;  // false: no earlier reading of this interface, so no rates
    float read_kb = 0, write_kb = 0;        // KB/s
    float in_packets = 0, out_packets = 0;  // packets/s
    float in_size = 0, out_size = 0;        // mean bytes per packet
    double read_peak = 0, write_peak = 0;
};

// What one pass derives; the panel and the rows read only this.
struct net_figures {
    int networks = 0;
    net_if_figures ifs[max_networks];  // today's interfaces, in file order
    int at[max_networks] = {};         // the ifs index of run column c; -1: not here today
};

// The error panel of this pass: drawn when `shown`, from p's counts.
struct neterr_figures {
    bool shown = false;
    int networks = 0;
    const net_stat* counts = nullptr;
};

// Rate of a counter over `elapsed` seconds in single precision; 0.0 when
// it went down (a wrap or a reset).
float net_rate(uint64_t now, uint64_t before, double elapsed);
// Mean packet size from the two rates; 0.0 without traffic.
float net_mean_size(float byte_rate, float packet_rate);
// One normalised interface line into r; the items converted (16 for a
// whole line, -1 for an empty one). Fields past the last item keep their values.
int net_parse_line(const char* line, net_stat& r);
// The whole text of "/proc/net/dev" (changed in place), after the two
// heading lines, into `now`. A new name takes the next column of `cols` while
// one is free; each record starts from the same interface's record in
// `before`, so what a short line lacks is its own earlier count. Returns
// now.count.
int net_parse(char* text, net_reading& now, const net_reading& before, device_columns& cols);
// Reads "/proc/net/dev" into p and sets g.networks.
void proc_net();
// The start-up reading, into p and q, peaks zeroed.
void net_start();
// The records of a snapshot (database[0] or [1]), in file order.
const net_stat* net_records(const struct data* d);
// The run's interface columns.
const device_columns& net_columns();
const net_figures& net_derived();
// Replay fills the figures from a capture's rows.
net_figures& net_replay_figures();
const neterr_figures& neterr_derived();

extern const section net_section;
extern const section neterr_section;

}  // namespace vrix
