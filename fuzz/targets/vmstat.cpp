// "/proc/vmstat" through the file cache into the VM record.
#include "app/loop.h"
#include "fuzz.h"
#include "model/cache.h"
#include "model/data.h"
#include "sections/vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Set up once per process; the state and tree then serve every later input.
    static bool ready = (vrix::reset_state(), vrix::switcher(), vrix::fuzz::tree(), true);
    (void)ready;
    if (!vrix::fuzz::put("proc/vmstat", {reinterpret_cast<const char*>(data), size})) return 0;
    vrix::proc[vrix::P_VMSTAT].read_this_interval = 0;
    (void)vrix::read_vmstat();
    // Looked up after read_vmstat, so line and lines are those the cache holds for this input.
    const vrix::proc_file& e = vrix::proc[vrix::P_VMSTAT];
    (void)vrix::vm_value(e.line.data(), e.lines, "pgpgin");
    return 0;
}
