/*
 * Alternates two snapshots by swapping pointers, so a pass can be compared with the one before it
 * without copying. Each switcher() call also clears the per-pass read marks; until the first one,
 * p and q are null.
 */
#include "model/data.h"

#include "model/cache.h"
#include "model/lparcfg.h"
#include "model/state.h"

namespace vrix {

data database[2];
data* p = nullptr;
data* q = nullptr;

namespace {
int which = 1;

double monotonic_seconds() {
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

time_t wall_seconds() { return time(nullptr); }
}  // namespace

double (*interval_clock)() = monotonic_seconds;
time_t (*wall_clock)() = wall_seconds;

void data_reset() {
    database[0] = data{};
    database[1] = data{};
    p = q = nullptr;
    which = 1;
}

void switcher() {
    // After a reset the first pass fills database[0], the second database[1].
    if (which) {
        p = &database[0];
        q = &database[1];
        which = 0;
    } else {
        p = &database[1];
        q = &database[0];
        which = 1;
    }
    g.flash_on = g.flash_on ? 0 : 1;
    for (auto& e : proc) e.read_this_interval = 0;
    lparcfg_processed = 0;
}

double doubletime() { return interval_clock(); }

}  // namespace vrix
