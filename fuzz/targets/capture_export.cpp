// A capture file as the exporter reads it whole: both formats, with and
// without a host given.
#include <string>
#include <vector>

#include "fuzz.h"
#include "tools/export/export.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (!vrix::fuzz::put("capture.vrix", {reinterpret_cast<const char*>(data + 1), size - 1}))
        return 0;
    vrix::exporter::options o;
    o.fmt = data[0] & 1 ? vrix::exporter::format::influx : vrix::exporter::format::openmetrics;
    if (data[0] & 2) o.host = "fuzz";
    std::string out, why;
    (void)vrix::exporter::export_files({vrix::fuzz::tree() + "/capture.vrix"}, o, out, why);
    return 0;
}
