#include "model/state.h"

namespace vrix {

Settings g;

}  // namespace vrix
