// One process's files: stat, statm, cmdline, io and cgroup; the first byte
// picks which.
#include <string>

#include "sections/proc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::string text(bytes, size - 1);
    text = text.c_str();  // the readers get NUL-terminated text
    vrix::procsinfo pi{};
    switch (data[0] % 6) {
        case 0: (void)vrix::parse_stat(text.c_str(), pi); (void)vrix::get_state(pi.pi_state); break;
        case 1: (void)vrix::parse_statm(text.c_str(), pi); break;
        case 2: {
            std::string cmd = vrix::cmdline_text(bytes, size - 1);
            vrix::clean_args(cmd);
            break;
        }
        case 3: {
            vrix::proc_io now, before;
            (void)vrix::parse_io(text.c_str(), now);
            (void)vrix::io_rates(now, before, 1.0 + (data[0] >> 4));
            break;
        }
        default: (void)vrix::proc_cgroup_path(text.c_str()); break;
    }
    return 0;
}
