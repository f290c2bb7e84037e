// Virtual memory: "/proc/vmstat" reader, the Virtual-Memory panel and VM rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "model/records.h"

#include "sections/section.h"

namespace vrix {

// What one pass derives; the panel and the row read only this.
struct vm_figures {
    int status = 1;      // read_vmstat() of the pass
    bool first = false;  // first reading: no differences to show, header not written
    bool headed = false; // the VM header row is in the file
    // The page counts as they are now, the events as differences over the
    // interval (negative when a counter went down).
    vm_stat shown;
    // Replay: the figures the rows do not give (a key the kernel lacked,
    // a column the capture has not), by column index of the VM row.
    bool absent[37] = {};
};

// The number after `key` on the first line of line[0..lines] that is the key
// followed by a blank; -1 when there is none or it is not a number.
long long vm_value(char* const* line, int lines, const char* key);
// -1 when "/proc/vmstat" could not be read or holds no lines; 1 when the
// record of p is filled.
int read_vmstat();
void vm_reset();
const vm_figures& vm_derived();
extern const section vm_section;

}  // namespace vrix
