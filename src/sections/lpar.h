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
};

void lpar_header_rows();
extern const section lpar_section;

}  // namespace vrix
