// Arithmetic over kernel counters, which are untrusted: any value, going
// backwards, out of range. Differences wrap in unsigned 64-bit, casts clamp.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace vrix {

// now - before as the kernel's 64-bit counters wrap, as a signed value.
inline long long counter_diff(long long now, long long before) {
    return static_cast<long long>(static_cast<unsigned long long>(now) -
                                  static_cast<unsigned long long>(before));
}

// The rise of a counter that only grows; one that went down (a device or
// process replaced, a counter reset) counts as no change.
inline unsigned long long counter_rise(unsigned long long now, unsigned long long before) {
    return now >= before ? now - before : 0;
}

inline long long wrap_add(long long a, long long b) {
    return static_cast<long long>(static_cast<unsigned long long>(a) +
                                  static_cast<unsigned long long>(b));
}

// Casts that cannot overflow: NaN gives 0, the rest is held to the type's range.
template <typename Int>
inline Int clamp_cast(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    // The largest double below max+1, so the cast stays in range.
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (v <= lo) return std::numeric_limits<Int>::min();
    if (v >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

// strtoll without its traps: out-of-range text is held at the limits and
// *end (when given) says where the number stopped (== s for none).
inline long long parse_ll(const char* s, const char** end = nullptr) {
    char* e = nullptr;
    long long v = std::strtoll(s, &e, 10);
    if (end) *end = e;
    return v;
}

// Lowest 32 bits, as an int field keeps them.
inline int low32(long long v) {
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

}  // namespace vrix
