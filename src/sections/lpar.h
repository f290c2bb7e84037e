// LPAR: the LPAR Stats panel and LPAR rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "model/lparcfg.h"

#include "sections/section.h"

namespace vrix {

// What one pass derives; the panel and the rows read only this.
struct lpar_figures {
    bool ok = false;  // the file was read
    int error = 0;    // why not
    lparcfg_rec r;
    enum { no_purr, waiting, values } use = no_purr;  // what the panel's row 9 tells
    double phys = 0;       // processors used over the interval (0 when unknown)
    bool pool_idle = false;
    double pool_idle_phys = 0;
    // Replay: the figures come from an LPAR row, which leaves some out; the
    // panel items it gives as not available.
    bool replay = false;
    unsigned absent = 0;  // bits of lpar_item
};

enum lpar_item : unsigned {
    li_shared, li_capped, li_smt, li_pool, li_active, li_total, li_min_ent, li_ent, li_max_ent,
    li_min_procs, li_vp_now, li_vp_max, li_min_mem, li_weight, li_unalloc_weight, li_bound,
    li_unalloc_cap, li_phys,
};

void lpar_header_rows();
extern const section lpar_section;

}  // namespace vrix
