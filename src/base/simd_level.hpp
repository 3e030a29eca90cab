#pragma once
// Which vector width the hot loops use. Every kernel has a plain C++ form,
// the only one built where there is no x86 vector unit (aarch64,
// WebAssembly); on x86 the build targets plain x86-64 (SSE2), and the wider
// paths are compiled per function and chosen once from what the processor
// reports. Every path gives the same bits wherever the plain version's result
// is defined to the bit; the tests run each path the machine has.

// Whether this build has the x86 paths: SSE2 as part of the target (every
// x86-64 build), AVX2 compiled for its own functions. Elsewhere only the plain
// path is built.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define VARN_X86_VECTORS 1
#else
#define VARN_X86_VECTORS 0
#endif

namespace varn {

enum class SimdLevel {
    Plain,  // one value at a time, in plain C++: every processor
    Sse2,   // every x86-64 processor
    Avx2,   // 256-bit integer and double vectors (no fused multiply-add is used)
};

// The widest level this processor runs, asked once. VARN_SIMD=plain or
// VARN_SIMD=sse2 in the environment caps it, to compare paths or rule one out.
SimdLevel detectedSimdLevel();

// The level the hot loops use: detectedSimdLevel(). It is defined alone in
// active_simd_level.cpp so that a test program can link its own definition
// in its place and run every path side by side in one process; the program
// itself has no way to switch.
SimdLevel activeSimdLevel();

// Every level, narrowest first; a machine runs those up to detectedSimdLevel().
inline constexpr SimdLevel kAllSimdLevels[] = {SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Avx2};

const char* simdLevelName(SimdLevel level);

}  // namespace varn
