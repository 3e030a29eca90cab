#pragma once
// The clamp every formula of the program uses, and the truncating clamp that
// turns a position into a cell.

#include <cmath>

namespace varn {

// Upper bound tested first: clamp(NaN, lo, hi) returns NaN, and a reversed
// range returns hi, exactly as every formula of the program expects.
template <typename T>
constexpr T clamp(T v, T lo, T hi) {
    if (v > hi) return hi;
    if (v < lo) return lo;
    return v;
}

// A position in cells truncated toward zero, then clamped to [lo, hi].
// Clamping before the conversion keeps the cast defined for any position,
// not only those inside the grid; inside the int range the conversion itself
// truncates, which is the fast path.
inline int truncClamp(double v, int lo, int hi) {
    if (v > -2.0e9 && v < 2.0e9) return clamp(static_cast<int>(v), lo, hi);
    return static_cast<int>(clamp(std::trunc(v), static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace varn
