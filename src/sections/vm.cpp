#include "sections/vm.h"

namespace vrix {

int vm_first_time = 1;

void vm_reset() { vm_first_time = 1; }
int read_vmstat() { return 0; }
void vm_step() {}

}  // namespace vrix
