// Filesystems: the mount table, the Filesystems panel and JFSFILE rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "sections/section.h"

namespace vrix {

inline constexpr int max_jfs = 128;

// One entry of the mount table.
struct jfs {
    std::string name;    // mount point, whole: a cut path would name another directory
    std::string device;  // at most 63 characters
    std::string type;    // at most 8 characters
    int fd = -1;         // open between a load and an unload
    int mounted = 0;     // could be found and opened at the last load
};

// What the kernel says of one filesystem.
struct jfs_space {
    uint64_t bsize = 0, blocks = 0, bfree = 0, bavail = 0;
};

enum class jfs_kind { not_mounted, pseudo, failed, zero_blocks, sized };

struct jfs_row {
    const jfs* entry = nullptr;
    jfs_kind kind = jfs_kind::not_mounted;
    std::string device;  // as shown: its last 20 characters when longer than 19
    float size_mb = 0, free_mb = 0;
    double used = 0;     // the panel's per cent, at least 1 when not empty, at most 100
    bool captured = false;  // passes the capture rule
    bool known = false;     // the capture's per cent is known
    float capture_used = 0;
};

// What one pass derives; the panel and the row read only this.
struct jfs_figures {
    std::vector<jfs_row> rows;
};

// 1 loads (the mount table at the first call, then every mount point
// opened), 0 closes the descriptors.
void jfs_load(int load);
const std::vector<jfs>& jfs_entries();
// Listed on the panel as "not a real filesystem".
bool jfs_pseudo(const std::string& name);
// Written in the capture rows (when mounted).
bool jfs_captured(const std::string& name);
// The figures of one entry from what the kernel said (ok: fstatfs worked).
jfs_row jfs_figure(const jfs& e, bool ok, const jfs_space& s);
// How the sizes are asked for; tests put fixed answers in its place.
using jfs_statfs_fn = bool (*)(const jfs& e, jfs_space& out);
void set_jfs_statfs(jfs_statfs_fn f);
const jfs_figures& jfs_derived();

extern const section jfs_section;

}  // namespace vrix
