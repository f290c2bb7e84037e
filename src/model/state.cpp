/*
 * Holds the shared settings; cmdcheck() skips empty names, as a zero-length prefix would match
 * every command.
 */
#include "model/state.h"

#include <cstring>

namespace vrix {

Settings g;

int cmdcheck(const char* cmd) {
    for (int i = 0; i < g.cmdfound; i++) {
        const char* e = g.cmdlist[i];
        if (!e || !*e) continue;
        if (strncmp(e, cmd, strlen(e)) == 0) return 1;
    }
    return 0;
}

}  // namespace vrix
