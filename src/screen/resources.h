// The resources panel: "Linux and Processor Details".
#pragma once

namespace vrix {

void resources_step();

}  // namespace vrix
