// The pressure (PSI) files and the cgroup files; the first byte picks which.
#include <string>

#include "sections/cgroup.h"
#include "sections/psi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Ends at the first NUL, for the calls given a C string; text keeps the bytes after it.
    std::string ctext = text.c_str();
    switch (data[0] % 7) {
        case 0: (void)vrix::parse_pressure(ctext.c_str()); break;
        case 1: (void)vrix::cgroup_limit_value(text); break;
        case 2: (void)vrix::cgroup_keyed(text, "usage_usec"); break;
        case 3: (void)vrix::cgroup_keyed(text, "oom_kill"); break;
        case 4: {
            vrix::cgroup_reading r;
            vrix::cgroup_io_sum(text, r);
            // Copied after the sum, so both readings hold the same figures. The last argument
            // below runs from 1.0 (byte 4) to 32.0 (byte 249, as 249 >> 3 is 31), so it is never
            // zero.
            vrix::cgroup_reading before = r;
            (void)vrix::cgroup_figure(r, &before, 1.0 + (data[0] >> 3));
            break;
        }
        case 5: (void)vrix::cgroup_some_avg10(text); break;
        default: (void)vrix::cgroup_path_of(ctext.c_str()); break;
    }
    return 0;
}
