// NFS: client and server operation counters, the NFS panel and NFS rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "model/records.h"

#include "sections/section.h"

namespace vrix {

extern const char* const nfs_v2_names[18];
extern const char* const nfs_v3_names[22];
extern const char* const nfs_v4c_names[35];
extern const char* const nfs_v4s_names[40];

// Set once a counter of that array has been read; never reset during a run.
extern int nfs_v2c_found, nfs_v2s_found, nfs_v3c_found, nfs_v3s_found, nfs_v4c_found,
    nfs_v4s_found;
extern int nfs_first_time;
extern int nfs_clear;

// Stores the numbers that follow each blank of `line` from character `start`
// on into out[0..size-1]; returns how many were stored. A line no longer
// than `start` stores nothing.
int nfs_scan(const char* line, int start, long long* out, int size);
// Parses the cached client and server files (those read in this pass) into p.
void proc_nfs();
void nfs_step();
void nfs_reset();
extern const section nfs_section;

}  // namespace vrix
