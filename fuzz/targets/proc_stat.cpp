// "/proc/stat" as the file cache splits it, for any CPU count.
#include <vector>

#include "model/cache.h"
#include "model/stat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int cpus = data[0] % 130;
    bool moved = data[1] & 1;
    std::vector<char> buf(data + 2, data + size);
    buf.push_back('\0');
    std::vector<char*> line;
    int lines = vrix::split_lines(buf.data(), size - 2, line);
    vrix::cpu_stat total;
    std::vector<vrix::cpu_stat> each(static_cast<size_t>(cpus) + 1);
    vrix::parse_stat(line.data(), lines, cpus, moved, total, each.data());
    // Again with the counter lines' places known.
    vrix::parse_stat(line.data(), lines, cpus, false, total, each.data());
    vrix::cpu_pct pct = vrix::cpu_percent(each[0], total);
    (void)pct;
    return 0;
}
