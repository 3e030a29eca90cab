#pragma once
// The mixer's tone, (sin 2φ · 0.22 + sin φ) · amplitude, and the sin and cos
// it is made of for one, two or four phases at once. sin φ and cos φ
// come from one shared range reduction and two short polynomials, and
// sin 2φ = 2 sin φ cos φ; every value is within a few units in the last place
// of the library's sin, so a mixed sample differs from one made with two sin
// calls only when the exact sum sits within about 1e-9 of a step of the
// 16-bit output (the mixer equivalence test counts how often).
//
// Phases outside ±kFastPhaseLimit, and NaN, take the library's sin instead:
// the reduction below is exact only for a quadrant count up to about 2^20.

#include <cmath>
#include <cstdint>

#include "audio/simd_vectors.hpp"

// See simd_vectors.hpp: the four-lane helpers are only ever inlined into AVX2 code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace varn {

inline constexpr double kFastPhaseLimit = 65536.0;

// The plain form, also the fallback.
inline double toneSample(double phase, double amplitude) {
    return (std::sin(2.0 * phase) * 0.22 + std::sin(phase)) * amplitude;
}


namespace tone_kernel {

// π/2 in three parts: the top 33 bits, the rest of the double nearest π/2
// (at most 20 bits), and what that double misses of π/2. A quadrant count
// k below 2^20 times either of the first two is exact.
inline constexpr double kHalfPiHigh = 1.5707963267341256;
inline constexpr double kHalfPiMid = 1.5707963267948966 - kHalfPiHigh;
inline constexpr double kHalfPiLow = 6.123233995736766e-17;
inline constexpr double kTwoOverPi = 0.6366197723675814;
// Adding 1.5·2^52 rounds to the nearest integer and leaves it in the low bits.
inline constexpr double kRoundingShift = 6755399441055744.0;

// Minimax polynomials for sin and cos on [-π/4, π/4], each within one unit
// in the last place there.
inline constexpr double kS1 = -1.66666666666666324348e-01;
inline constexpr double kS2 = 8.33333333332248946124e-03;
inline constexpr double kS3 = -1.98412698298579493134e-04;
inline constexpr double kS4 = 2.75573137070700676789e-06;
inline constexpr double kS5 = -2.50507602534068634195e-08;
inline constexpr double kS6 = 1.58969099521155010221e-10;
inline constexpr double kC1 = 4.16666666666666019037e-02;
inline constexpr double kC2 = -1.38888888888741095749e-03;
inline constexpr double kC3 = 2.48015872894767294178e-05;
inline constexpr double kC4 = -2.75573143513906633035e-07;
inline constexpr double kC5 = 2.08757232129817482790e-09;
inline constexpr double kC6 = -1.13596475577881948265e-11;

}  // namespace tone_kernel

// sin φ and cos φ for every lane of `phase`, each within ±kFastPhaseLimit:
// V is a plain double, simd::Vec2, or simd::Vec4 inside a function compiled
// for AVX2.
template <typename V>
[[gnu::always_inline]] inline void sinCos(V phase, V& sinOut, V& cosOut) {
    using namespace tone_kernel;
    using Bits = typename simd::BitLanes<V>::Type;
    // k = nearest integer to φ·2/π; r = φ − k·π/2 in [-π/4, π/4] (a hair more
    // when the product rounds across a half; the polynomials hold there too).
    const V shifted = phase * kTwoOverPi + kRoundingShift;
    const V k = shifted - kRoundingShift;
    V r = phase - k * kHalfPiHigh;
    r = r - k * kHalfPiMid;
    r = r - k * kHalfPiLow;

    const V z = r * r;
    V sinTail = kS5 + z * kS6;
    sinTail = kS4 + z * sinTail;
    sinTail = kS3 + z * sinTail;
    sinTail = kS2 + z * sinTail;
    const V sinR = r + (z * r) * (kS1 + z * sinTail);
    V cosTail = kC5 + z * kC6;
    cosTail = kC4 + z * cosTail;
    cosTail = kC3 + z * cosTail;
    cosTail = kC2 + z * cosTail;
    cosTail = z * (kC1 + z * cosTail);
    const V half = 0.5 * z;
    const V w = 1.0 - half;
    const V cosR = w + (((1.0 - w) - half) + z * cosTail);

    // Quadrant q = k mod 4, the low bits of the shifted sum: odd q swaps sin
    // and cos; sin is negative for q = 2, 3 and cos for q = 1, 2.
    const Bits q = simd::bitsOf(shifted);
    const Bits odd = -(q & 1);  // every bit set where q is odd
    const Bits sinBits = (simd::bitsOf(sinR) & ~odd) | (simd::bitsOf(cosR) & odd);
    const Bits cosBits = (simd::bitsOf(cosR) & ~odd) | (simd::bitsOf(sinR) & odd);
    sinOut = simd::fromBits<V>(sinBits ^ ((q & 2) << 62));
    cosOut = simd::fromBits<V>(cosBits ^ (((q + 1) & 2) << 62));
}

// The tone at `phase`, within ±kFastPhaseLimit, from the kernel.
inline double toneKernelSample(double phase, double amplitude) {
    double s, c;
    sinCos<double>(phase, s, c);
    const double sin2 = (2.0 * s) * c;
    return (sin2 * 0.22 + s) * amplitude;
}

// Whether a phase may take toneKernelSample (false for a NaN).
inline bool fastPhase(double phase) { return std::fabs(phase) <= kFastPhaseLimit; }


}  // namespace varn

#pragma GCC diagnostic pop
