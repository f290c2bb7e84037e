// "/proc/ppc64/lparcfg": loaded, parsed twice (the second against the first).
#include "fuzz.h"
#include "model/lparcfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no byte for the CPU count, and size - 1 below would wrap to a huge
    // length.
    if (size < 1) return 0;
    // Between 1 and 64, never zero: a byte of 64 gives 1.
    int cpus = 1 + data[0] % 64;
    vrix::lparcfg_reset();
    vrix::lpar_load_text(reinterpret_cast<const char*>(data + 1), size - 1);
    vrix::parse_lparcfg(cpus);
    vrix::parse_lparcfg(cpus);
    (void)vrix::read_longlong("partition_entitled_capacity");
    (void)vrix::locate("purr");
    double phys = 0;
    (void)vrix::lpar_phys(vrix::lparcfg.purr_diff, phys);
    return 0;
}
