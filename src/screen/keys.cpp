#include "screen/keys.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "core/state.h"

namespace vrix {

namespace {
int use_env = 1;
}

void keys_reset() { use_env = 1; }

int apply_keys(const char*, int) { return 0; }

int checkinput() {
    if (!g.cursed) return 0;
    return 0;
}

}  // namespace vrix
