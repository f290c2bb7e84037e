// Disk groups: named sets of disks from the -g file, their I/O as one, the
// Disk-Group-I/O panel and the BBBG and DG rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif
#include <cstddef>
#include <string>
#include <vector>

#include "sections/section.h"

namespace vrix {

inline constexpr int dgroup_max_groups = 64;
inline constexpr int dgroup_max_disks = 512;
// The most a -g file may hold: only a regular file is read, and at most this.
inline constexpr size_t dgroup_file_max = 1u << 20;

// One group over the pass: its members found by name in this reading, each
// disk once. Without a member that has a rate (all gone, or new) the group
// has no figures (`rated` 0).
struct dgroup_fig {
    double busy = 0, read = 0, write = 0, xfers = 0, bsize = 0;
    double reads = 0, rmerge = 0, writes = 0, wmerge = 0, rserv = 0, wserv = 0;
    double inflight = 0, iotime = 0;
    int disks = 0;  // members in this reading
    int rated = 0;  // of them, those with a rate
};

extern const section dgroup_section;

// Copies the word at the start of `in` (letters, digits, "_", "-", "/"; at
// most cap - 1 characters kept) into out, and returns where the next word
// starts: the next letter or digit after it, or the end.
const char* save_word(const char* in, char* out, size_t cap);
// Reads the group file against the current disk table; 0, or -1 when it
// cannot be opened (the messages are written).
int load_dgroup();
// Whether the -g file can be read; if not, says so as the load would.
bool dgroup_file_readable(const char* path);

const std::vector<std::string>& dgroup_names();
const std::vector<std::vector<std::string>>& dgroup_members();
void list_dgroup();

}  // namespace vrix
