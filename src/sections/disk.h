// Disks: the per-device block I/O counters of "/proc/diskstats",
// "/proc/partitions" or the "disk_io" line of "/proc/stat", their rates, the
// Disk %Busy Map and Disk I/O panels and the DISKBUSY..DISKWRITES rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif
#include <cstdint>
#include <string>
#include <vector>

#include "sections/section.h"

namespace vrix {

struct dsk_stat {
    char dk_name[32] = {};
    int dk_major = 0;
    int dk_minor = 0;
    int64_t dk_noinfo = 0;
    uint64_t dk_reads = 0, dk_rmerge = 0, dk_rmsec = 0, dk_rkb = 0;
    uint64_t dk_writes = 0, dk_wmerge = 0, dk_wmsec = 0, dk_wkb = 0;
    uint64_t dk_xfers = 0, dk_bsize = 0;
    uint64_t dk_time = 0;  // hundredths of a second busy
    uint64_t dk_inflight = 0, dk_11 = 0, dk_partition = 0;
    uint64_t dk_blocks = 0, dk_use = 0, dk_aveq = 0;
};

enum { disk_unknown = 0, disk_stat_io = 1, disk_diskstats = 2, disk_partitions = 3 };

// Rates of one disk over the pass (a counter that went down: no change).
// A disk with no earlier reading under its name has no rates yet (`rated`
// false, figures 0).
struct disk_fig {
    bool rated = false;
    const char* name = "";  // its device name, valid while the figures are
    int col = 0;       // its column for the run, the key of its peaks
    double busy = 0;   // per cent, not clamped
    double read = 0;   // KB/s
    double write = 0;  // KB/s
    double xfers = 0;  // transfers in the interval
    double xfers_s = 0;
    double bsize = 0;  // KB per transfer
    double reads_s = 0, writes_s = 0;
    // changes in the interval, for the disk groups
    double d_rkb = 0, d_wkb = 0, d_xfers = 0, d_time = 0;
    double d_reads = 0, d_rmerge = 0, d_writes = 0, d_wmerge = 0, d_rmsec = 0, d_wmsec = 0;
    uint64_t inflight = 0;
    uint64_t time_now = 0;  // dk_time of p
};

struct disk_figures {
    std::vector<disk_fig> each;  // disk i of p at i
    bool waiting = false;        // first drawing: "Please wait"
    double top_busy = 0;         // the busiest disk, for the verbose check
    std::string top_name;
};

extern const section disk_section;

// Readers over a file's text; each fills dk from 0 (never more than `max`
// entries) and returns the count stored. `complain` gets the diskstats
// lines that are neither form.
// Lines of devices that never did I/O are not stored in dk; `idle` gets them,
// so a device's first I/O is measured from that reading.
int parse_diskstats(const char* text, std::vector<dsk_stat>& dk, int max,
                    void (*complain)(int items, const char* line) = nullptr,
                    std::vector<dsk_stat>* idle = nullptr);
int parse_partitions(const char* text, std::vector<dsk_stat>& dk, int max);
// The "disk_io" line of "/proc/stat"; -1 for an entry that does not parse.
int parse_disk_io(const char* line, std::vector<dsk_stat>& dk, int max);
// The first blank at or after s followed by "(", or null.
const char* proc_find_sb(const char* s);
// ((rkb + wkb) / xfers) * 1024, 0 without transfers.
uint64_t disk_bsize(uint64_t rkb, uint64_t wkb, uint64_t xfers);

int disk_mode();
// Position of a disk name in the current table, -1 when absent (the first
// of two with one name).
int disk_position(const std::string& name);
// Changes since the previous pass, per disk of the current table.
const disk_figures& disk_derived();
// Start-up: choose the source, take the first reading into both snapshots.
void disk_initial();
// Whether no disk panel has been drawn since start-up; asking clears it
// (the group panel's wait message).
int disk_first_time_take();
// The busiest disk of this pass's figures, for the verbose check.
double disk_top_busy();
const char* disk_top_name();
// Replay: the figures from a snapshot's DISK* rows (each disk by its column
// name, split rows too); a disk without figures in the snapshot (gone, or no
// rate yet) is left out. Peaks by name over the first visits. False when the
// snapshot holds no disk rows.
bool disk_replay(const capture_file& snap, bool first_visit);
void disk_replay_zero_peaks();
// "", "1".."15" or "Too-Many-Disks": the capture row of disk i.
std::string dskgrp(int i);
void disk_header_rows();

}  // namespace vrix
