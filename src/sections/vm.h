// Virtual memory: "/proc/vmstat" reader, the Virtual-Memory panel and VM rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "model/records.h"

#include "sections/section.h"

namespace vrix {

extern int vm_first_time;

// The number after `key` on the first line of line[0..lines] that is the key
// followed by a blank; -1 when there is none or it is not a number.
long long vm_value(char* const* line, int lines, const char* key);
// The same over the cached "/proc/vmstat".
long long get_vm_value(const char* key);
// -1 when "/proc/vmstat" could not be read or holds no lines; 1 when the
// record of p is filled.
int read_vmstat();
void vm_step();
void vm_reset();
extern const section vm_section;

}  // namespace vrix
