// The request bodies a push sends: one snapshot's points in the form the
// server takes, named as the OpenMetrics export names them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "tools/export/metrics.h"

namespace vrix::exporter {

enum class protocol {
    influx,        // InfluxDB line protocol, second precision
    remote_write,  // Prometheus remote write: protobuf, snappy
    vm_import,     // Prometheus text with millisecond times (VictoriaMetrics' import)
};

// "influx", "remote-write", "vm-import"; false for another name.
bool protocol_named(std::string_view name, protocol& p);
const char* protocol_name(protocol p);
// What a URL's path asks for: ".../api/v1/write" remote write (Prometheus'
// receiver, VictoriaMetrics' single node and vminsert's
// /insert/N/prometheus/api/v1/write), ".../api/v1/import/prometheus" the
// import text, anything else line protocol.
protocol protocol_for_url(std::string_view url);

// The body for the points of one snapshot taken at `time` (seconds since the
// epoch), before any gzip. A series twice in one snapshot goes once, the
// first, as the OpenMetrics export does. False with `why` set.
bool encode_points(protocol p, const std::vector<point>& points, long long time,
                   std::string& body, std::string& why);

// `in` as a gzip stream in `out`; false when zlib fails.
bool gzip_body(std::string_view in, std::string& out);

}  // namespace vrix::exporter
