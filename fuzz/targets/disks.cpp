// The three disk sources: "/proc/diskstats", "/proc/partitions" and the
// "disk_io" line of "/proc/stat"; the first byte picks one and the table size.
#include <string>
#include <vector>

#include "sections/disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int max = 1 + (data[0] >> 2);
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<vrix::dsk_stat> dk(static_cast<size_t>(max));
    std::vector<vrix::dsk_stat> idle;
    int n = 0;
    switch (data[0] & 3) {
        case 0: n = vrix::parse_diskstats(text.c_str(), dk, max, nullptr, &idle); break;
        case 1: n = vrix::parse_partitions(text.c_str(), dk, max); break;
        default: n = vrix::parse_disk_io(text.c_str(), dk, max); break;
    }
    if (n > max) __builtin_trap();
    (void)vrix::proc_find_sb(text.c_str());
    return 0;
}
