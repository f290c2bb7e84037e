// Names a capture's values as time-series databases expect: each value of a
// data row becomes a measurement, a field and labels (host, cpu, disk, ...);
// the metric name is "<measurement>_<field>", which is also the name
// VictoriaMetrics gives a field written as line protocol.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "capture/reader.h"
#include "capture/tags.h"

namespace vrix::exporter {

struct label {
    std::string key, value;
};

struct point {
    std::string measurement;  // "vrix_cpu"
    std::string field;        // "user_percent"
    std::vector<label> labels;  // sorted by key, host included
    double value = 0;
};

// Tags, columns and their names come from the catalogue (capture/tags.h).
using vrix::snake_case;

// A value field as the capture wrote it ("12.5", " 0.000000"); false when it
// is empty or not a finite number.
bool parse_value(std::string_view s, double& v);

// The points of one data row of `tag`; nothing for tags that hold no
// figures (AAA, BBBP, UARG, ...) or whose header is missing.
void row_points(const std::string& tag, const capture_tag& t, const capture_row& r,
                const std::string& host, std::vector<point>& out);

// True when rows of this tag are exported.
bool exported_tag(std::string_view tag);

}  // namespace vrix::exporter
