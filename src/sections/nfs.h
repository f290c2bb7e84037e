// NFS: client and server operation counters, the NFS panel and NFS rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "model/records.h"

#include "sections/section.h"

namespace vrix {

// The counter arrays, in the order of their rows.
enum nfs_array_id { nfs_v2c, nfs_v2s, nfs_v3c, nfs_v3s, nfs_v4c, nfs_v4s, nfs_arrays };
inline constexpr int nfs_most_ops = 40;

// What one pass derives; the panel and the rows read only this.
struct nfs_figures {
    double rate[nfs_arrays][nfs_most_ops] = {};  // calls per second of each operation
    float total[nfs_arrays] = {};
    bool found[nfs_arrays] = {};  // has rows
    bool headers = false;         // the first rows: header rows go before them
    bool clear = false;           // blank the panel first ("N")
    // Replay: an operation whose rate the rows do not give (no row of that
    // side and version, or no such column); a total of a side without a row.
    bool absent[nfs_arrays][nfs_most_ops] = {};
    bool total_absent[nfs_arrays] = {};
};

// 1 once a counter of that array has been read; never reset during a run.
int nfs_found(int id);
// The "N" key's request to blank the panel before its next drawing.
extern int& nfs_clear;

// Stores the numbers that follow each blank of `line` from character `start`
// on into out[0..size-1]; returns how many were stored. A line no longer
// than `start` stores nothing.
int nfs_scan(const char* line, int start, long long* out, int size);
// Parses the cached client and server files (those read in this pass) into p.
void proc_nfs();
extern const section nfs_section;

}  // namespace vrix
