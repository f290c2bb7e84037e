#include "sections/lpar.h"

namespace vrix {

lparcfg_rec lparcfg;
int lparcfg_processed = 0;
int lpar_first_time = 1;

void lpar_reset() {
    lparcfg = lparcfg_rec{};
    lparcfg_processed = 0;
    lpar_first_time = 1;
}

int proc_lparcfg() { return 0; }
void lpar_header_rows() {}
void lpar_step() {}

}  // namespace vrix
