/*
 * Turns the points of one snapshot into a request body in one of three protocols, and can gzip the
 * result. encode_points picks the writer: protobuf compressed with snappy, text lines with
 * millisecond times, or write_influx from the export code. The protocol comes from a name or from
 * the end of a URL's path. Both writers here build series names and label text with the export
 * helpers, and use that text to drop repeats.
 */
#include "tools/export/encode.h"

#include <snappy.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "remote_write.pb.h"
#include "tools/export/export.h"

namespace vrix::exporter {

namespace {

// The path without query, fragment or trailing slashes: "/api/v1/write/?x=1" gives
// "/api/v1/write". The result is a view into `url` and must not outlive it.
std::string_view url_path(std::string_view url) {
    size_t scheme = url.find("://");
    // Skips the "://", whose slashes would otherwise be taken for the start of the path.
    size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
    size_t path = url.find('/', from);
    if (path == std::string_view::npos) return "";
    std::string_view p = url.substr(path);
    p = p.substr(0, p.find_first_of("?#"));
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

bool remote_write_body(const std::vector<point>& points, long long ms, std::string& body,
                       std::string& why) {
    vrix::remote::WriteRequest req;
    std::unordered_set<std::string> seen;
    std::vector<std::pair<std::string, std::string>> labels;
    for (const point& p : points) {
        const std::string name = metric_name(p);
        // The label text leaves out empty labels and has its values cleaned, so points that differ
        // only there count as one series. The first one stands.
        if (!seen.insert(name + openmetrics_labels(p.labels)).second) continue;
        labels.clear();
        // Remote write has no field for the metric's name; it travels as this label and is sorted
        // with the rest.
        labels.emplace_back("__name__", name);
        for (const label& l : p.labels)
            if (!l.value.empty()) labels.emplace_back(l.key, clean_text(l.value));
        // The receiver wants them sorted by name.
        std::sort(labels.begin(), labels.end());
        vrix::remote::TimeSeries* ts = req.add_timeseries();
        for (auto& [k, v] : labels) {
            vrix::remote::Label* l = ts->add_labels();
            l->set_name(k);
            l->set_value(v);
        }
        vrix::remote::Sample* s = ts->add_samples();
        s->set_value(p.value);
        s->set_timestamp(ms);
    }
    std::string raw;
    if (!req.SerializeToString(&raw)) {
        why = "cannot encode the remote-write request";
        return false;
    }
    body.clear();
    // This is snappy's plain block format, which remote write expects, not the framed stream
    // format.
    snappy::Compress(raw.data(), raw.size(), &body);
    return true;
}

// Appends lines such as `cpu_busy{host="a"} 2.5 1000`. It does not clear the body; encode_points
// does that first.
void import_body(const std::vector<point>& points, long long ms, std::string& body) {
    std::unordered_set<std::string> seen;
    for (const point& p : points) {
        std::string series = metric_name(p) + openmetrics_labels(p.labels);
        if (!seen.insert(series).second) continue;
        body += series;
        body += ' ';
        append_number(body, p.value);
        body += ' ';
        append_integer(body, ms);
        body += '\n';
    }
}

}  // namespace

// Compares with protocol_name, so parsing and printing share one spelling. A new protocol must be
// added to this list to be found; `p` is left alone when nothing matches.
bool protocol_named(std::string_view name, protocol& p) {
    for (protocol each : {protocol::influx, protocol::remote_write, protocol::vm_import})
        if (name == protocol_name(each)) {
            p = each;
            return true;
        }
    return false;
}

const char* protocol_name(protocol p) {
    switch (p) {
        case protocol::remote_write:
            return "remote-write";
        case protocol::vm_import:
            return "vm-import";
        case protocol::influx:
            break;
    }
    // Also the answer for a value outside the enum.
    return "influx";
}

protocol protocol_for_url(std::string_view url) {
    std::string_view path = url_path(url);
    if (ends_with(path, "/api/v1/write")) return protocol::remote_write;
    if (ends_with(path, "/api/v1/import/prometheus")) return protocol::vm_import;
    return protocol::influx;
}

// Times come in as seconds; two of the protocols take milliseconds, so 5 becomes 5000. Only the
// remote-write branch can fail.
bool encode_points(protocol p, const std::vector<point>& points, long long time,
                   std::string& body, std::string& why) {
    body.clear();
    switch (p) {
        case protocol::remote_write:
            return remote_write_body(points, time * 1000, body, why);
        case protocol::vm_import:
            import_body(points, time * 1000, body);
            return true;
        case protocol::influx:
            break;
    }
    write_influx(points, time, body);
    return true;
}

bool gzip_body(std::string_view in, std::string& out) {
    // zlib counts its input in a 32-bit uInt, so the size is bounded before the casts below; `out`
    // is untouched in this case.
    if (in.size() > (1u << 30)) return false;
    z_stream z{};
    // 16 above the window bits: a gzip header and trailer, not a zlib one.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // deflateBound gives the most the output can need, so one deflate call with Z_FINISH is
    // enough.
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    // Anything but Z_STREAM_END means the stream is incomplete, and `out` then holds only a part.
    return rc == Z_STREAM_END;
}

}  // namespace vrix::exporter
