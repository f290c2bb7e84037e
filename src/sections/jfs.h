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

// One mount of the mount table, kept while the table lists it.
struct jfs {
    std::string name;    // mount point, whole: a cut path would name another directory
    std::string device;  // at most 63 characters
    std::string type;    // at most 8 characters
    std::string path;    // the mount point as asked (under VRIX_ROOT)
    long id = -1;        // the kernel's mount id, when the table gives it
    // The mount point's device when it first answered: another device there
    // later is the filesystem beneath, the mount being gone.
    bool dev_known = false;
    uint64_t dev = 0;
};

// What the kernel says of one mount point: its filesystem's sizes (in units
// of frsize, or of bsize when frsize is 0) and the mount point's device.
struct jfs_space {
    uint64_t bsize = 0, blocks = 0, bfree = 0, bavail = 0, frsize = 0;
    uint64_t dev = 0;
    bool absent = false;  // the mount point itself is not there
};

// What a pass heard of one mount.
enum class jfs_heard { space, failed, not_mounted, not_answering };

enum class jfs_kind { not_mounted, not_answering, pseudo, failed, zero_blocks, sized };

struct jfs_row {
    const jfs* entry = nullptr;
    jfs_kind kind = jfs_kind::not_mounted;
    std::string device;  // as shown: its last 20 characters when longer than 19
    float size_mb = 0, free_mb = 0;
    double used = 0;     // the panel's per cent, at least 1 when not empty, at most 100
    bool captured = false;  // passes the capture rule and is mounted there
    bool known = false;     // the capture's per cent is known
    float capture_used = 0;
};

// What one pass derives; the panel and the row read only this.
struct jfs_figures {
    std::vector<jfs_row> rows;
};

// Mount table text to entries, as /proc/self/mounts and /etc/mtab give it or
// (mountinfo) as /proc/self/mountinfo does; a mount point listed twice is the
// later mount, which hides the earlier.
std::vector<jfs> jfs_parse_table(const std::string& text, bool mountinfo = false);
// Listed on the panel as "not a real filesystem".
bool jfs_pseudo(const std::string& name);
// Written in the capture rows (when mounted).
bool jfs_captured(const std::string& name);
jfs_row jfs_figure(const jfs& e, jfs_heard h, const jfs_space& s);
// How a mount point is asked (stat and statfs by its path; no descriptor is
// kept). Called on a worker thread; tests put fixed answers in its place.
// False: statfs failed (or, with `absent`, the mount point is not there).
using jfs_statfs_fn = bool (*)(const jfs& e, jfs_space& out);
void set_jfs_statfs(jfs_statfs_fn f);
// How long a mount point has to answer; the pass waits at most twice that.
void set_jfs_deadline_ms(int ms);
const jfs_figures& jfs_derived();

extern const section jfs_section;

}  // namespace vrix
