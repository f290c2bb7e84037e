// The distribution's release texts, looked up once at start-up and shown by
// the resources panel.
#pragma once
#include <string>

namespace vrix {

extern std::string easy[5];        // first lines of the release files
extern std::string lsb_release[5]; // lsb_release -idrc (the -a lines but the tool's version)
extern int easy_found;             // entries of easy that were filled
extern int lsb_found;

void release_reset();

}  // namespace vrix
