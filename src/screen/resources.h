// The resources panel: "Linux and Processor Details".
#pragma once
#if defined(VRIX_LAYER_MODEL) || defined(VRIX_LAYER_CAPTURE)
#error "the screen is above the model and beside the capture file"
#endif

namespace vrix {

void resources_step();

}  // namespace vrix
