// Charts as inline SVG text. Every chart keeps its peaks: past one point per
// pixel column a series is cut into columns and each keeps its lowest and
// highest value.
#pragma once
#include <string>
#include <vector>

#include "tools/report/data.h"

namespace vrix::report {

// Units of the SVG's own grid; the page scales a chart to its width.
inline constexpr int plot_width = 900;   // of the time axis
inline constexpr int hover_columns = 150;
inline constexpr int heat_columns = 240;

struct chart {
    std::string id, title, units;
    std::vector<series> lines;
    bool stacked = false;
    double ymax = 0;  // fixed top of the scale (100 for %), 0: from the data
    std::string note; // under the title
};

struct heat_map {
    std::string id, title, units;
    std::vector<series> rows;  // one row each, values 0..100
    std::string note;
};

// Appends a <figure> with title, legend and SVG; nothing when no value at all.
void draw_chart(std::string& out, const capture_data& d, const chart& c);
void draw_heat_map(std::string& out, const capture_data& d, const heat_map& h);

// The (x, y) points of one series' path for `n` snapshots: min/max per column
// past plot_width points. Missing values break the line (a new segment).
struct point {
    float x, y;
};
std::vector<std::vector<point>> line_points(const std::vector<float>& v, double ymin,
                                            double ymax, int top, int height);

std::string escape(std::string_view text);
// "14:05:33 21-DEC-2026 (T0005)", or the tag alone without its ZZZZ row
std::string time_label(const capture_data& d, size_t ordinal);
// A value axis in steps of 1, 2 or 5 times a power of ten: from `lo` (0 or
// below) to `hi` in at most `intervals` steps, each tick printed with the
// digits its step needs ("0.05", "50000", "2e+38").
struct scale {
    double lo = 0, hi = 1, step = 0.2;
    int decimals = 1;  // -1: exponent form, for steps too large or too small
    std::vector<std::string> labels() const;
};
scale nice_scale(double lo, double hi, int intervals = 5);

}  // namespace vrix::report
