// The exporter's follow: a capture file that grows in random pieces, read a
// line at a time as each piece comes, each snapshot written when the next
// begins, and the run's samples written as one exposition at the end. The
// first bytes give the pieces' sizes.
#include <algorithm>
#include <string>
#include <vector>

#include "capture/reader.h"
#include "tools/export/export.h"

using namespace vrix;
using namespace vrix::exporter;

namespace {
struct tail {
    capture_file cf;
    sample_sort samples;
    snapshot_clock clock;
    std::string partial;
    bool pending = false;
};

void flush(tail& t, bool influx) {
    t.pending = false;
    std::string host = host_of(t.cf, options{});
    if (host.empty()) host = "fuzz";
    std::vector<timed_points> snaps = snapshot_points(t.cf, host, t.clock);
    for (auto& [tag, ct] : t.cf.tags) ct.rows.clear();
    std::string out;
    for (const timed_points& tp : snaps) {
        if (influx) write_influx(tp.points, tp.time, out);
        else (void)add_samples(t.samples, tp.points, tp.time);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const bool influx = data[0] & 1;
    std::vector<size_t> sizes;
    for (size_t i = 1; i < 4; i++) sizes.push_back(1 + data[i] % 97);
    std::string_view file(reinterpret_cast<const char*>(data + 4), size - 4);
    tail t;
    size_t at = 0, k = 0;
    while (at < file.size()) {
        size_t n = std::min(sizes[k++ % sizes.size()], file.size() - at);
        t.partial.append(file.substr(at, n));
        at += n;
        size_t start = 0, nl;
        while ((nl = t.partial.find('\n', start)) != std::string::npos) {
            std::string_view line(t.partial.data() + start, nl - start);
            start = nl + 1;
            if (line.compare(0, 5, "ZZZZ,") == 0 && t.pending) flush(t, influx);
            read_capture_line(line, t.cf);
            if (line.compare(0, 5, "ZZZZ,") != 0 && line.compare(0, 4, "AAA,") != 0)
                t.pending = true;
        }
        t.partial.erase(0, start);
    }
    if (t.pending) flush(t, influx);
    (void)t.clock.notes("");
    if (!influx) {
        std::string out, why;
        (void)write_openmetrics(t.samples, out, why);
    }
    return 0;
}
