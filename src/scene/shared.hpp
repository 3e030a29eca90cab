#pragma once
// Types and helpers every layer shares: grid size, cell coordinates, the
// clamp every formula uses, the speed of sound and the slider mapping.

#include <cmath>
#include <cstdint>

namespace varn {

inline constexpr int kGridWidth = 192;
inline constexpr int kGridHeight = 116;
inline constexpr int kCellCount = kGridWidth * kGridHeight;  // 22272

struct CellCoord {
    int x = 0;
    int y = 0;
    friend bool operator==(const CellCoord&, const CellCoord&) = default;
};

constexpr int cellIndex(int x, int y) { return x + kGridWidth * y; }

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

// Speed of sound in m/s for temperature t (degrees C) and relative humidity h (0..1).
double speedOfSound(double temperatureC, double humidity);

// A slider at `position` with range [min, max] mapped onto [lo, hi]; lo when the
// range is empty.
double sliderValue(int position, int min, int max, double lo, double hi);

}  // namespace varn
