// "/proc/meminfo" through the file cache into the memory record.
#include "app/loop.h"
#include "fuzz.h"
#include "model/cache.h"
#include "model/data.h"
#include "sections/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (vrix::reset_state(), vrix::switcher(), vrix::fuzz::tree(), true);
    (void)ready;
    if (!vrix::fuzz::put("proc/meminfo", {reinterpret_cast<const char*>(data), size})) return 0;
    vrix::proc[vrix::P_MEMINFO].read_this_interval = 0;
    vrix::proc_mem();
    // The plain lookup over the same lines.
    const vrix::proc_file& e = vrix::proc[vrix::P_MEMINFO];
    (void)vrix::mem_search(e.line.data(), e.lines, "MemTotal");
    (void)vrix::mem_search(e.line.data(), e.lines, "HugePages_Total");
    return 0;
}
