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
}

void data_reset() {
    database[0] = data{};
    database[1] = data{};
    p = q = nullptr;
    which = 1;
}

void switcher() {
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

double doubletime() {
    gettimeofday(&p->tv, nullptr);
    return static_cast<double>(p->tv.tv_sec) + static_cast<double>(p->tv.tv_usec) * 0.000001;
}

}  // namespace vrix
