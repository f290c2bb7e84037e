/*
 * Resets the release texts so that entry 0 reads "not found" while both counts are 0.
 */
#include "model/release.h"

namespace vrix {

std::string easy[5];
std::string lsb_release[5];
int easy_found = 0;
int lsb_found = 0;

void release_reset() {
    for (auto& s : easy) s.clear();
    for (auto& s : lsb_release) s.clear();
    easy[0] = "not found";
    lsb_release[0] = "not found";
    easy_found = lsb_found = 0;
}

}  // namespace vrix
