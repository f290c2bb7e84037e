#include "tools/report/chart.h"

#include "capture/capture.h"
#include "capture/utf8.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace vrix::report {

namespace {

constexpr int left = 64, top = 8, height = 180;
constexpr int svg_width = left + plot_width + 16, svg_height = top + height + 24;

const char* const palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd",
                               "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
const char* colour(size_t i) { return palette[i % 10]; }

void put(std::string& out, const char* fmt, double v) {
    char b[64];
    int n = snprintf(b, sizeof b, fmt, v);
    if (n > 0) out.append(b, std::min(static_cast<size_t>(n), sizeof b - 1));
}
void num(std::string& out, double v) {
    // One decimal is a tenth of a pixel; whole numbers without it.
    double r = std::round(v * 10) / 10;
    if (r == std::floor(r)) put(out, "%.0f", r);
    else put(out, "%.1f", r);
}
std::string value_text(double v) {
    std::string s;
    if (std::isnan(v)) return "-";
    double a = std::fabs(v);
    put(s, a >= 1e12 ? "%.4g" : a >= 100 ? "%.0f" : "%.1f", v);
    return s;
}

double x_of(size_t i, size_t n) {
    if (n <= 1) return left + plot_width / 2.0;
    return left + static_cast<double>(i) * plot_width / static_cast<double>(n - 1);
}

struct range {
    double lo = 0, hi = 0;
};
range data_range(const std::vector<series>& s) {
    range r;
    for (const series& x : s)
        for (float v : x.v)
            if (std::isfinite(v)) {
                r.lo = std::min(r.lo, static_cast<double>(v));
                r.hi = std::max(r.hi, static_cast<double>(v));
            }
    return r;
}

double y_of(double v, double ymin, double ymax, int t, int h) {
    // Values come as floats, so no difference here overflows a double.
    double f = ymax > ymin && std::isfinite(ymax - ymin) ? (v - ymin) / (ymax - ymin) : 0;
    f = std::isnan(f) ? 0 : std::clamp(f, 0.0, 1.0);
    return t + h - f * h;
}

// A run of minutes needs its seconds on the axis, or every label reads alike.
bool short_run(const capture_data& d, size_t n) {
    if (n == 0) return false;
    auto a = d.times.find(d.snapshots[0]), b = d.times.find(d.snapshots[n - 1]);
    if (a == d.times.end() || b == d.times.end()) return false;
    const capture_snapshot &x = a->second, &y = b->second;
    if (x.day != y.day || x.month != y.month || x.year != y.year) return false;
    long span = (y.hour * 3600L + y.minute * 60L + y.second) - (x.hour * 3600L + x.minute * 60L + x.second);
    return span >= 0 && span < 600;
}

void x_axis(std::string& out, const capture_data& d, size_t n) {
    out += "<g class=\"axis\">";
    const int ticks = n < 6 ? static_cast<int>(n) : 6;
    const bool seconds = short_run(d, n);
    for (int k = 0; k < ticks; k++) {
        size_t i = ticks == 1 ? 0 : static_cast<size_t>(k) * (n - 1) / static_cast<size_t>(ticks - 1);
        std::string label;
        auto t = d.times.find(d.snapshots[i]);
        if (t != d.times.end()) {
            char b[32];
            if (seconds)
                snprintf(b, sizeof b, "%02d:%02d:%02d", t->second.hour % 100,
                         t->second.minute % 100, t->second.second % 100);
            else
                snprintf(b, sizeof b, "%02d:%02d", t->second.hour % 100, t->second.minute % 100);
            label = b;
            auto first = d.times.find(d.snapshots[0]);
            if (first == d.times.end() || first->second.day != t->second.day ||
                first->second.month != t->second.month) {
                snprintf(b, sizeof b, "%02d-%s ", t->second.day % 100,
                         month[(t->second.month + 11) % 12]);
                label = b + label;
            }
        } else {
            label = "T" + std::to_string(d.snapshots[i]);
        }
        const char* anchor = k == 0 && ticks > 1 ? "start" : k == ticks - 1 && ticks > 1 ? "end" : "middle";
        out += "<text x=\"";
        num(out, x_of(i, n));
        out += "\" y=\"" + std::to_string(top + height + 16) + "\" text-anchor=\"" + anchor + "\">" +
               escape(label) + "</text>";
    }
    out += "</g>";
}

void y_axis(std::string& out, const scale& sc) {
    out += "<g class=\"axis\">";
    std::vector<std::string> labels = sc.labels();
    for (size_t k = 0; k < labels.size(); k++) {
        double y = y_of(sc.lo + static_cast<double>(k) * sc.step, sc.lo, sc.hi, top, height);
        out += "<line x1=\"" + std::to_string(left) + "\" x2=\"" + std::to_string(left + plot_width) +
               "\" y1=\"";
        num(out, y);
        out += "\" y2=\"";
        num(out, y);
        out += "\"/><text x=\"" + std::to_string(left - 4) + "\" y=\"";
        num(out, y + 4);
        out += "\" text-anchor=\"end\">" + labels[k] + "</text>";
    }
    out += "</g>";
}

std::string stats(const series& s) {
    double lo = INFINITY, hi = -INFINITY, sum = 0;
    size_t n = 0;
    for (float v : s.v)
        if (!std::isnan(v)) {
            lo = std::min(lo, static_cast<double>(v));
            hi = std::max(hi, static_cast<double>(v));
            sum += v;
            n++;
        }
    if (n == 0) return s.name + ": no values";
    return s.name + ": min " + value_text(lo) + ", avg " + value_text(sum / n) + ", max " +
           value_text(hi);
}

void path_data(std::string& out, const std::vector<std::vector<point>>& segments) {
    for (const auto& seg : segments) {
        for (size_t i = 0; i < seg.size(); i++) {
            out += i == 0 ? "M" : i == 1 ? "L" : " ";
            num(out, seg[i].x);
            out += ' ';
            num(out, seg[i].y);
        }
    }
}

// Transparent columns whose titles give the values under the pointer.
void hover(std::string& out, const capture_data& d, const std::vector<series>& s, size_t n) {
    size_t cols = std::min(n, static_cast<size_t>(hover_columns));
    out += "<g class=\"hover\">";
    for (size_t j = 0; j < cols; j++) {
        size_t a = j * n / cols, b = (j + 1) * n / cols;  // [a, b)
        double x0 = n <= 1 ? left : x_of(a, n) - (n > 1 ? plot_width / 2.0 / (n - 1) : 0);
        double x1 = n <= 1 ? left + plot_width : x_of(b - 1, n) + (n > 1 ? plot_width / 2.0 / (n - 1) : 0);
        x0 = std::max<double>(x0, left);
        x1 = std::min<double>(x1, left + plot_width);
        out += "<rect x=\"";
        num(out, x0);
        out += "\" y=\"" + std::to_string(top) + "\" width=\"";
        num(out, std::max(x1 - x0, 0.1));
        out += "\" height=\"" + std::to_string(height) + "\"><title>" + escape(time_label(d, a));
        if (b - a > 1) out += " to " + escape(time_label(d, b - 1));
        for (const series& x : s) {
            float hi = NAN;
            for (size_t i = a; i < b; i++)
                if (!std::isnan(x.v[i]) && (std::isnan(hi) || x.v[i] > hi)) hi = x.v[i];
            out += "\n" + escape(x.name) + (b - a > 1 ? " max " : " ") + value_text(hi);
        }
        out += "</title></rect>";
    }
    out += "</g>";
}

bool has_value(const series& x) {
    return std::any_of(x.v.begin(), x.v.end(), [](float v) { return std::isfinite(v); });
}
bool any_value(const std::vector<series>& s) { return std::any_of(s.begin(), s.end(), has_value); }

// The outer SVG of a chart: its own grid, scaled to the page's width.
void svg_start(std::string& out, int w, int h) {
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"plot\" viewBox=\"0 0 " +
           std::to_string(w) + " " + std::to_string(h) + "\" role=\"img\"";
}

void figure_start(std::string& out, const std::string& id, const std::string& title,
                  const std::string& units, const std::string& note) {
    out += "<figure class=\"chart\" id=\"" + escape(id) + "\"><figcaption>" + escape(title);
    if (!units.empty()) out += " <span class=\"units\">(" + escape(units) + ")</span>";
    out += "</figcaption>";
    if (!note.empty()) out += "<p class=\"note\">" + escape(note) + "</p>";
}

}  // namespace

std::string escape(std::string_view raw) {
    // The page says it is UTF-8: so is every text in it.
    std::string t = valid_utf8(raw);
    std::string s;
    s.reserve(t.size());
    for (char c : t) {
        switch (c) {
            case '&': s += "&amp;"; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            case '"': s += "&quot;"; break;
            case '\'': s += "&#39;"; break;
            default:
                // Control bytes have no place in the page.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') s += ' ';
                else s += c;
        }
    }
    return s;
}

std::string time_label(const capture_data& d, size_t i) {
    if (i >= d.snapshots.size()) return "";
    int n = d.snapshots[i];
    char tag[16];
    snprintf(tag, sizeof tag, "T%04d", n);
    auto t = d.times.find(n);
    if (t == d.times.end()) return tag;
    const capture_snapshot& s = t->second;
    char b[80];
    snprintf(b, sizeof b, "%02d:%02d:%02d %02d-%s-%d (%s)", s.hour % 100, s.minute % 100,
             s.second % 100, s.day % 100, month[(s.month + 11) % 12], s.year, tag);
    return b;
}

scale nice_scale(double lo, double hi, int intervals) {
    scale sc;
    // The values drawn are floats: their range bounds every step.
    const double most = FLT_MAX;
    lo = std::isfinite(lo) ? std::clamp(lo, -most, 0.0) : 0;
    hi = std::isfinite(hi) ? std::clamp(hi, lo, most) : 0;
    if (!(hi - lo > 1e-30)) hi = lo + 1;
    intervals = std::max(intervals, 2);
    // The smallest step of 1, 2 or 5 times a power of ten that spans the
    // range in `intervals` steps; a little slack for the decimal fractions a
    // double cannot hold.
    double p = std::pow(10.0, std::floor(std::log10((hi - lo) / intervals)));
    long first = 0, last = 1;
    for (double m : {1.0, 2.0, 5.0, 10.0, 20.0}) {
        sc.step = m * p;
        first = static_cast<long>(std::floor(lo / sc.step + 1e-9));
        last = static_cast<long>(std::ceil(hi / sc.step - 1e-9));
        if (last - first <= intervals) break;
    }
    sc.lo = static_cast<double>(first) * sc.step;
    sc.hi = static_cast<double>(last) * sc.step;
    if (sc.step < 1e-3 || sc.step >= 1e9)
        sc.decimals = -1;
    else
        sc.decimals = sc.step >= 1 ? 0 : static_cast<int>(-std::floor(std::log10(sc.step) + 1e-9));
    return sc;
}

std::vector<std::string> scale::labels() const {
    std::vector<std::string> r;
    if (!(step > 0)) return r;
    long first = std::lround(lo / step), last = std::lround(hi / step);
    for (long k = first; k <= last && r.size() < 64; k++) {
        double v = static_cast<double>(k) * step;
        char b[64];
        if (decimals < 0) snprintf(b, sizeof b, "%.3g", v);
        else snprintf(b, sizeof b, "%.*f", decimals, v);
        r.emplace_back(b);
    }
    return r;
}

std::vector<std::vector<point>> line_points(const std::vector<float>& v, double ymin,
                                            double ymax, int t, int h) {
    std::vector<std::vector<point>> segs;
    size_t n = v.size();
    std::vector<point>* seg = nullptr;
    auto add = [&](double x, float val) {
        if (!seg) seg = &segs.emplace_back();
        seg->push_back({static_cast<float>(x), static_cast<float>(y_of(val, ymin, ymax, t, h))});
    };
    if (n <= static_cast<size_t>(plot_width)) {
        for (size_t i = 0; i < n; i++) {
            if (!std::isfinite(v[i])) seg = nullptr;
            else add(x_of(i, n), v[i]);
        }
        return segs;
    }
    // One pixel column per bucket; its lowest and highest, in their order.
    for (size_t c = 0; c < static_cast<size_t>(plot_width); c++) {
        size_t a = c * n / plot_width, b = (c + 1) * n / plot_width;
        size_t lo = n, hi = n;
        for (size_t i = a; i < b; i++) {
            if (!std::isfinite(v[i])) continue;
            if (lo == n || v[i] < v[lo]) lo = i;
            if (hi == n || v[i] > v[hi]) hi = i;
        }
        if (lo == n) {
            seg = nullptr;
            continue;
        }
        double x = left + c + 0.5;
        if (lo == hi) add(x, v[lo]);
        else if (lo < hi) add(x, v[lo]), add(x, v[hi]);
        else add(x, v[hi]), add(x, v[lo]);
    }
    return segs;
}

void draw_chart(std::string& out, const capture_data& d, const chart& given) {
    // A series without a single value (a counter never available) has no
    // place in the legend either.
    chart c = given;
    std::erase_if(c.lines, [](const series& s) { return !has_value(s); });
    if (c.lines.empty()) return;
    size_t n = d.snapshots.size();
    std::vector<series> drawn = c.lines;
    if (c.stacked) {
        // Each layer's top is the sum of the layers below it and its own.
        for (size_t k = 1; k < drawn.size(); k++)
            for (size_t i = 0; i < n; i++) {
                float below = drawn[k - 1].v[i], own = drawn[k].v[i];
                double sum = static_cast<double>(below) + own;
                drawn[k].v[i] = std::isnan(below) ? own : std::isnan(own) ? below
                              : static_cast<float>(std::clamp(sum, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
            }
    }
    range r = data_range(drawn);
    // A fixed top (100 %) holds: out-of-range markers are drawn at it, and
    // their own value is in the hover text.
    scale sc = nice_scale(r.lo, c.ymax > 0 ? c.ymax : r.hi);
    double ymin = sc.lo, ymax = sc.hi;

    figure_start(out, c.id, c.title, c.units, c.note);
    out += "<div class=\"legend\">";
    for (size_t k = 0; k < c.lines.size(); k++)
        out += std::string("<span><i style=\"background:") + colour(k) + "\"></i>" +
               escape(c.lines[k].name) + "</span>";
    out += "</div>";
    svg_start(out, svg_width, svg_height);
    out += " data-top=\"" + std::to_string(top) + "\" data-height=\"" + std::to_string(height) +
           "\" data-ymin=\"";
    put(out, "%.9g", ymin);
    out += "\" data-ymax=\"";
    put(out, "%.9g", ymax);
    out += "\"" + std::string(c.stacked ? " data-stacked=\"1\"" : "") + ">";
    y_axis(out, sc);
    x_axis(out, d, n);
    // Stacked layers: the highest first, so each lower one paints over it.
    for (size_t o = 0; o < drawn.size(); o++) {
        size_t k = c.stacked ? drawn.size() - 1 - o : o;
        auto segs = line_points(drawn[k].v, ymin, ymax, top, height);
        out += "<path data-series=\"" + escape(c.lines[k].name) + "\" ";
        if (c.stacked) {
            // Closed down to the axis: an area.
            out += std::string("fill=\"") + colour(k) + "\" fill-opacity=\"0.85\" stroke=\"none\" d=\"";
            double base = y_of(std::max(0.0, ymin), ymin, ymax, top, height);
            for (const auto& s : segs) {
                path_data(out, {s});
                out += "L";
                num(out, s.back().x);
                out += ' ';
                num(out, base);
                out += " ";
                num(out, s.front().x);
                out += ' ';
                num(out, base);
                out += "Z";
            }
        } else {
            out += std::string("fill=\"none\" stroke=\"") + colour(k) + "\" d=\"";
            path_data(out, segs);
        }
        out += "\"><title>" + escape(stats(c.lines[k])) + "</title></path>";
    }
    hover(out, d, c.lines, n);
    out += "</svg></figure>\n";
}

void draw_heat_map(std::string& out, const capture_data& d, const heat_map& h) {
    if (!any_value(h.rows)) return;
    size_t n = d.snapshots.size();
    size_t cols = std::min(n, static_cast<size_t>(heat_columns));
    size_t rows = h.rows.size();
    int row_h = static_cast<int>(std::clamp<size_t>(480 / rows, 3, 14));
    int map_h = static_cast<int>(rows) * row_h;
    int w = svg_width, hgt = top + map_h + 24;
    figure_start(out, h.id, h.title, h.units, h.note);
    out += "<div class=\"legend\">";
    for (int l = 1; l <= 10; l++)
        out += "<span><i class=\"h" + std::to_string(l) + "\"></i>" + std::to_string(l * 10 - 10) +
               (l == 10 ? "+" : "") + "</span>";
    out += "<span><i class=\"h0\"></i>no data</span></div>";
    svg_start(out, w, hgt);
    out += " data-rows=\"" + std::to_string(rows) + "\" data-columns=\"" + std::to_string(cols) + "\">";
    // Labels, as many as fit.
    size_t every = std::max<size_t>(1, (12 + row_h - 1) / row_h);
    out += "<g class=\"axis\">";
    for (size_t r = 0; r < rows; r += every)
        out += "<text x=\"" + std::to_string(left - 4) + "\" y=\"" +
               std::to_string(top + static_cast<int>(r) * row_h + row_h / 2 + 4) +
               "\" text-anchor=\"end\">" + escape(h.rows[r].name) + "</text>";
    out += "</g>";
    x_axis(out, d, n);
    // The cells in a grid of one unit per cell; each row a stroke per run of
    // one colour.
    out += "<svg x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
           std::to_string(plot_width) + "\" height=\"" + std::to_string(map_h) +
           "\" viewBox=\"0 0 " + std::to_string(cols) + " " + std::to_string(rows) +
           "\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">"
           "<rect class=\"h0\" width=\"" + std::to_string(cols) + "\" height=\"" + std::to_string(rows) + "\"/>";
    std::vector<int> level(cols);
    std::string runs[11];
    for (size_t r = 0; r < rows; r++) {
        const std::vector<float>& v = h.rows[r].v;
        for (size_t c = 0; c < cols; c++) {
            size_t a = c * n / cols, b = (c + 1) * n / cols;
            float hi = NAN;
            for (size_t i = a; i < b; i++)
                if (std::isfinite(v[i]) && (std::isnan(hi) || v[i] > hi)) hi = v[i];
            // 0: no data (the grey under the cells); 1..10 by tens from 0,
            // 90 and over the last.
            level[c] = std::isnan(hi) ? 0 : std::clamp(static_cast<int>(std::clamp(hi, 0.0f, 1000.0f) / 10) + 1, 1, 10);
        }
        for (auto& s : runs) s.clear();
        for (size_t c = 0; c < cols;) {
            size_t e = c;
            while (e < cols && level[e] == level[c]) e++;
            if (level[c] > 0) {
                std::string& s = runs[level[c]];
                s += "M" + std::to_string(c) + " " + std::to_string(r) + ".5h" + std::to_string(e - c);
            }
            c = e;
        }
        out += "<g data-row=\"" + escape(h.rows[r].name) + "\"><title>" + escape(stats(h.rows[r])) +
               "</title>";
        for (int l = 1; l <= 10; l++)
            if (!runs[l].empty())
                out += "<path class=\"h" + std::to_string(l) + "\" d=\"" + runs[l] + "\"/>";
        out += "</g>";
    }
    out += "</svg>";
    out += "</svg></figure>\n";
}

}  // namespace vrix::report
