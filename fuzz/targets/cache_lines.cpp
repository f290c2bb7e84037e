// The file cache's line splitting, and the version text's rework, over any bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/loop.h"
#include "fuzz.h"
#include "model/cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> buf(data, data + size);
    buf.push_back('\0');
    std::vector<char*> line;
    int lines = vrix::split_lines(buf.data(), size, line);
    size_t newlines = 0;
    for (size_t i = 0; i < size; i++) newlines += data[i] == '\n';
    if (lines < 0 || static_cast<size_t>(lines) != newlines || line.size() < static_cast<size_t>(lines) + 1)
        abort();
    // Every line starts inside the buffer and ends before its end.
    for (int i = 0; i <= lines; i++) {
        if (line[i] < buf.data() || line[i] > buf.data() + size) abort();
        if (strchr(line[i], '\t') != nullptr) abort();
        (void)strlen(line[i]);
    }
    std::vector<char> version(data, data + size);
    version.push_back('\0');
    vrix::rework_version(version.data(), size);
    (void)strlen(version.data());
    // The same bytes through the cache: read whole from a kept descriptor.
    static bool ready = (vrix::reset_state(), vrix::fuzz::tree(), true);
    (void)ready;
    if (!vrix::fuzz::put("proc/version", {reinterpret_cast<const char*>(data), size})) return 0;
    vrix::proc[vrix::P_VERSION].read_this_interval = 0;
    vrix::proc_read(vrix::P_VERSION);
    const vrix::proc_file& e = vrix::proc[vrix::P_VERSION];
    if (static_cast<size_t>(e.lines) + 1 != e.line.size()) abort();
    return 0;
}
