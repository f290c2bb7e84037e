// LPAR: the LPAR Stats panel and LPAR rows.
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include "model/lparcfg.h"

#include "sections/section.h"

namespace vrix {

extern int lpar_first_time;

void lpar_header_rows();
void lpar_step();
void lpar_reset();
extern const section lpar_section;

}  // namespace vrix
