// LPAR: "/proc/ppc64/lparcfg" reader, the LPAR Stats panel and LPAR rows.
#pragma once

namespace vrix {

struct lparcfg_rec {
    int smt_mode = 0;
    int cmo_enabled = 0;
    int shared_processor_mode = 0;
    long long timebase = -1;
    long long purr_diff = 0;
};

extern lparcfg_rec lparcfg;
extern int lparcfg_processed;
extern int lpar_first_time;

// Reads the file at most once per pass; 1 when the data is there, 0 when not.
int proc_lparcfg();
void lpar_header_rows();
void lpar_step();
void lpar_reset();

}  // namespace vrix
