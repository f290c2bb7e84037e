#include "screen/resources.h"

namespace vrix {

void resources_step() {}

}  // namespace vrix
