#pragma once
// The compiler's own vector types for the audio loops. A loop written once as
// a template over them is instantiated three times: over a plain double, one
// value at a time (every processor); with two lanes in a plain function
// (SSE2, every x86-64 processor); and with four in a function compiled for
// AVX2; chosen at run time by activeSimdLevel(). Their + − × ÷ and
// comparisons are single IEEE operations per lane, exactly as the scalar
// ones, and no fused multiply-add is formed from them. The helpers below
// take the plain double too, so that the loops need not tell them apart.
//
// GCC warns (-Wpsabi) where a function returning a four-lane vector is
// called outside AVX code, as its passing differs with and without AVX. The
// helpers here are always inlined, and the templates that use them are
// instantiated with four lanes only inside AVX2 functions, so no such call
// is ever made; the warning is off here and in the files that use them.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace varn::simd {

using Vec2 = double __attribute__((vector_size(16)));
using Vec4 = double __attribute__((vector_size(32)));
using Int2 = std::int32_t __attribute__((vector_size(8)));
using Int4 = std::int32_t __attribute__((vector_size(16)));
using Bits2 = std::int64_t __attribute__((vector_size(16)));
using Bits4 = std::int64_t __attribute__((vector_size(32)));

template <typename V>
inline constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(double));

// The 32-bit integer vector with as many lanes as V.
template <typename V>
struct IntLanes;
template <>
struct IntLanes<double> {
    using Type = std::int32_t;
};
template <>
struct IntLanes<Vec2> {
    using Type = Int2;
};
template <>
struct IntLanes<Vec4> {
    using Type = Int4;
};

// The 64-bit integer vector of V's size, to work on a double's bits.
template <typename V>
struct BitLanes;
template <>
struct BitLanes<double> {
    // Unsigned, so that shifting a bit into the sign is plain arithmetic.
    using Type = std::uint64_t;
};
template <>
struct BitLanes<Vec2> {
    using Type = Bits2;
};
template <>
struct BitLanes<Vec4> {
    using Type = Bits4;
};

template <typename V>
[[gnu::always_inline]] inline V load(const double* from) {
    V v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void store(double* to, const V& v) {
    std::memcpy(to, &v, sizeof v);
}

// Every lane `value`, its sign and NaN payload kept.
template <typename V>
[[gnu::always_inline]] inline V splat(double value) {
    if constexpr (std::is_same_v<V, double>) {
        return value;
    } else {
        V v;
        for (int lane = 0; lane < kLanes<V>; ++lane) v[lane] = value;
        return v;
    }
}

// 0, 1, 2, … in the lanes.
template <typename V>
[[gnu::always_inline]] inline V laneNumbers() {
    if constexpr (std::is_same_v<V, double>) {
        return 0.0;
    } else {
        V v;
        for (int lane = 0; lane < kLanes<V>; ++lane) v[lane] = lane;
        return v;
    }
}

// Each lane truncated toward zero to a 32-bit integer; every lane must be in
// range.
template <typename V>
[[gnu::always_inline]] inline typename IntLanes<V>::Type truncateToInt(V v) {
    using Int = typename IntLanes<V>::Type;
    if constexpr (std::is_same_v<V, double>) {
        return static_cast<Int>(v);
    } else {
        return __builtin_convertvector(v, Int);
    }
}

// Whole numbers back to doubles, exactly.
template <typename V>
[[gnu::always_inline]] inline V toDouble(typename IntLanes<V>::Type whole) {
    if constexpr (std::is_same_v<V, double>) {
        return static_cast<double>(whole);
    } else {
        return __builtin_convertvector(whole, V);
    }
}

// A double's bits as an integer and back, lane by lane.
template <typename V>
[[gnu::always_inline]] inline typename BitLanes<V>::Type bitsOf(V v) {
    using Bits = typename BitLanes<V>::Type;
    if constexpr (std::is_same_v<V, double>) {
        return std::bit_cast<Bits>(v);
    } else {
        return (Bits)v;  // a cast between vectors of one size keeps the bits
    }
}

template <typename V>
[[gnu::always_inline]] inline V fromBits(typename BitLanes<V>::Type bits) {
    if constexpr (std::is_same_v<V, double>) {
        return std::bit_cast<double>(bits);
    } else {
        return (V)bits;
    }
}

}  // namespace varn::simd

#pragma GCC diagnostic pop
