#include "sections/nfs.h"

namespace vrix {

int nfs_first_time = 1;
int nfs_clear = 0;

void nfs_reset() {
    nfs_first_time = 1;
    nfs_clear = 0;
}
void proc_nfs() {}
void nfs_step() {}

}  // namespace vrix
