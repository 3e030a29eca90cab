#pragma once
// The mixer's tone, (sin 2φ · 0.22 + sin φ) · amplitude, for two phases at
// once. sin φ and cos φ come from one shared range reduction and two short
// polynomials, and sin 2φ = 2 sin φ cos φ; every value is within a few units
// in the last place of the library's sin, so a mixed sample differs from one
// made with two sin calls only when the exact sum sits within about 1e-9 of a
// step of the 16-bit output (the mixer equivalence test counts how often).
//
// Phases outside ±kFastPhaseLimit, and NaN, take the library's sin instead:
// the reduction below is exact only for a quadrant count up to about 2^20.

#include <cmath>
#include <cstdint>

// SSE2 is part of every x86-64 processor; the build targets nothing older.
#include <emmintrin.h>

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

inline __m128d set(double v) { return _mm_set1_pd(v); }
inline __m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
inline __m128d sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
inline __m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
inline __m128d select(__m128d mask, __m128d ifSet, __m128d otherwise) {
    return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, otherwise));
}

}  // namespace tone_kernel

// sin φ and cos φ for the two phases in `phase`, both within ±kFastPhaseLimit.
inline void sinCos(__m128d phase, __m128d& sinOut, __m128d& cosOut) {
    using namespace tone_kernel;
    // k = nearest integer to φ·2/π; r = φ − k·π/2 in [-π/4, π/4] (a hair more
    // when the product rounds across a half; the polynomials hold there too).
    const __m128d shifted = add(mul(phase, set(kTwoOverPi)), set(kRoundingShift));
    const __m128d k = sub(shifted, set(kRoundingShift));
    __m128d r = sub(phase, mul(k, set(kHalfPiHigh)));
    r = sub(r, mul(k, set(kHalfPiMid)));
    r = sub(r, mul(k, set(kHalfPiLow)));

    const __m128d z = mul(r, r);
    __m128d sinTail = add(set(kS5), mul(z, set(kS6)));
    sinTail = add(set(kS4), mul(z, sinTail));
    sinTail = add(set(kS3), mul(z, sinTail));
    sinTail = add(set(kS2), mul(z, sinTail));
    const __m128d sinR = add(r, mul(mul(z, r), add(set(kS1), mul(z, sinTail))));
    __m128d cosTail = add(set(kC5), mul(z, set(kC6)));
    cosTail = add(set(kC4), mul(z, cosTail));
    cosTail = add(set(kC3), mul(z, cosTail));
    cosTail = add(set(kC2), mul(z, cosTail));
    cosTail = mul(z, add(set(kC1), mul(z, cosTail)));
    const __m128d half = mul(set(0.5), z);
    const __m128d w = sub(set(1.0), half);
    const __m128d cosR = add(w, add(sub(sub(set(1.0), w), half), mul(z, cosTail)));

    // Quadrant q = k mod 4, from the low bits of the shifted sum, copied into
    // both halves of each lane: odd q swaps sin and cos; sin is negative for
    // q = 2, 3 and cos for q = 1, 2.
    const __m128i q = _mm_shuffle_epi32(_mm_castpd_si128(shifted), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i one = _mm_set1_epi32(1);
    const __m128d odd = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q, one), one));
    const __m128i two = _mm_set1_epi32(2);
    const __m128d sinSign = _mm_castsi128_pd(_mm_slli_epi64(_mm_and_si128(q, two), 62));
    const __m128d cosSign = _mm_castsi128_pd(_mm_slli_epi64(_mm_and_si128(_mm_add_epi32(q, one), two), 62));
    sinOut = _mm_xor_pd(select(odd, cosR, sinR), sinSign);
    cosOut = _mm_xor_pd(select(odd, sinR, cosR), cosSign);
}

// The tone for the two phases in `phase`, both within ±kFastPhaseLimit.
inline __m128d toneSamples(__m128d phase, __m128d amplitude) {
    using namespace tone_kernel;
    __m128d s, c;
    sinCos(phase, s, c);
    const __m128d sin2 = mul(mul(set(2.0), s), c);
    return mul(add(mul(sin2, set(0.22)), s), amplitude);
}

// Whether both phases may take toneSamples (false for a NaN).
inline bool fastPhases(__m128d phase) {
    const __m128d magnitude = _mm_and_pd(phase, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL)));
    return _mm_movemask_pd(_mm_cmple_pd(magnitude, _mm_set1_pd(kFastPhaseLimit))) == 3;
}


}  // namespace varn
