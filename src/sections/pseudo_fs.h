// Filesystem types that hold no stored data: the kernel's views of itself
// (processes, devices, control groups, tracing and the like).
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE) || defined(VRIX_LAYER_SCREEN)
#error "sections sit above the model, capture and screen layers"
#endif

#include <string_view>

namespace vrix {

// True for such a type, given whole or cut to the 8 characters the mount
// list keeps ("binfmt_m" for "binfmt_misc").
bool pseudo_filesystem(std::string_view type);

}  // namespace vrix
