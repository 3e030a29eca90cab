#pragma once
// The compiler's own vector types for the audio loops. A loop written once as
// a template over them is instantiated twice: with two lanes in a plain
// function (SSE2, every x86-64 processor) and with four in a function
// compiled for AVX2, chosen at run time by activeSimdLevel(). Their + − × ÷
// and comparisons are single IEEE operations per lane, exactly as the
// scalar ones, and no fused multiply-add is formed from them.
//
// GCC warns (-Wpsabi) where a function returning a four-lane vector is
// called outside AVX code, as its passing differs with and without AVX. The
// helpers here are always inlined, and the templates that use them are
// instantiated with four lanes only inside AVX2 functions, so no such call
// is ever made; the warning is off here and in the files that use them.

#include <cstdint>
#include <cstring>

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
    V v;
    for (int lane = 0; lane < kLanes<V>; ++lane) v[lane] = value;
    return v;
}

}  // namespace varn::simd

#pragma GCC diagnostic pop
