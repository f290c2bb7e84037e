// "/proc/net/dev": two readings, the second paired with the first by name.
#include <string>

#include "capture/series.h"
#include "fuzz.h"
#include "sections/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto p = vrix::fuzz::parts(data, size, 2);
    static vrix::net_reading first, second, none;
    vrix::device_columns cols;
    std::string a(p[0]), b(p[1]);
    // The readings are static and outlive the call, so both are emptied first; none stands in as
    // the reading before the first.
    first = vrix::net_reading{};
    second = vrix::net_reading{};
    vrix::net_parse(a.data(), first, none, cols);
    vrix::net_parse(b.data(), second, first, cols);
    vrix::net_stat one;
    // A fresh copy, since net_parse was handed the writable buffer of a.
    std::string l(p[0]);
    (void)vrix::net_parse_line(l.c_str(), one);
    return 0;
}
