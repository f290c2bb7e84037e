// A row written through the schema and read back by the capture reader: the
// same tag, snapshot and width as its header, every value as written.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/reader.h"
#include "capture/schema.h"
#include "capture/tags.h"
#include "fuzz.h"
#include "model/state.h"

using namespace vrix;

namespace {
// Takes the next sizeof(T) bytes off the input and moves data and size past them. A short input
// fills only the first bytes of v and the rest stay zero, so an int with two bytes left gets two,
// and an exhausted input yields zeros.
template <class T>
T take(const uint8_t*& data, size_t& size) {
    T v{};
    size_t n = size < sizeof v ? size : sizeof v;
    memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto tags = all_tags();
    const tag_decl& decl = *tags[take<uint8_t>(data, size) % tags.size()];
    // The mask drops the sign bit, so the snapshot number is never negative.
    g.loop = take<int>(data, size) & 0x7fffffff;
    tag_def def = make_def(decl);
    // Device tags name their columns after the devices: free text.
    std::vector<std::string> names;
    const int extra = take<uint8_t>(data, size) % 8;
    for (int i = 0; i < extra; i++) {
        size_t n = take<uint8_t>(data, size) % 16;
        n = n < size ? n : size;
        names.push_back(field_text({reinterpret_cast<const char*>(data), n}));
        data += n;
        size -= n;
    }
    // A loop of its own, once names has stopped growing: a reallocation moves short strings, and
    // c_str() pointers taken earlier would dangle.
    for (const std::string& n : names) def.columns.push_back({n.c_str(), form::f1});
    std::string run = fuzz::text(data, size < 24 ? size : 24);
    std::vector<value> values;
    for (size_t k = 0; k < def.columns.size(); k++) {
        uint8_t kind = take<uint8_t>(data, size);
        if (kind % 3 == 0) values.push_back(value(take<long long>(data, size)));
        else if (kind % 3 == 1) values.push_back(value(take<double>(data, size)));
        else values.push_back(value::missing());
    }

    char* buf = nullptr;
    size_t len = 0;
    fp = open_memstream(&buf, &len);
    if (!fp) return 0;
    out().reset();
    out().header(def, run.c_str());
    out().row(def, values);
    fclose(fp);
    fp = nullptr;
    // The stream's buffer and length are final only after fclose, so the text is copied here; the
    // buffer is then ours to free.
    std::string text(buf, len);
    free(buf);

    capture_file cf;
    std::string why;
    (void)read_capture(text, cf, why);
    auto t = cf.tags.find(def.tag);
    if (t == cf.tags.end() || t->second.headers.size() != 1 || t->second.rows.size() != 1) abort();
    const capture_tag::header& h = t->second.headers[0];
    const capture_row& r = t->second.rows[0];
    if (h.columns.size() != def.columns.size() || r.values.size() != def.columns.size()) abort();
    if (r.snapshot != g.loop || !r.key.empty()) abort();
    for (size_t k = 0; k < def.columns.size(); k++) {
        if (h.columns[k] != def.columns[k].name) abort();
        const value& v = values[k];
        const std::string& f = r.values[k];
        const form fm = def.columns[k].f;
        // A blank column or a missing value must come back as an empty field, whatever the
        // column's form.
        if (fm == form::blank || (v.none && std::isnan(v.d))) {
            if (!f.empty()) abort();
            continue;
        }
        if (fm == form::integer) {
            if (!v.integral) continue;
            if (strtoll(f.c_str(), nullptr, 10) != v.i) abort();
            continue;
        }
        double d = v.integral ? static_cast<double>(v.i) : v.d;
        if (!std::isfinite(d)) continue;
        int places = fm == form::f0 ? 0 : fm == form::f1 ? 1 : fm == form::f3 ? 3 : 6;
        double back = strtod(f.c_str(), nullptr);
        // Half a unit of the last place is lost to rounding, and 0.51 leaves a little slack: with
        // one place, 2.25 may come back 0.05 off, within 0.051. The second term grows with the
        // value, for doubles too large to hold that precision.
        if (std::fabs(back - d) > 0.51 * std::pow(10.0, -places) + std::fabs(d) * 1e-15) abort();
    }
    return 0;
}
