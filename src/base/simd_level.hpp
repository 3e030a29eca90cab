#pragma once
// Which vector width the hot loops use. The build targets plain x86-64 (SSE2);
// wider paths are compiled per function and chosen once from what the
// processor reports. Every path gives the same bits wherever the plain
// version's result is defined to the bit; tests run each path the machine has.

namespace varn {

enum class SimdLevel {
    Sse2,  // every x86-64 processor
    Avx2,  // 256-bit integer and double vectors (no fused multiply-add is used)
};

// The widest level this processor runs, asked once. VARN_SIMD=sse2 in the
// environment caps it, to compare paths or rule one out.
SimdLevel detectedSimdLevel();

// The level the hot loops use now: detectedSimdLevel() unless a test chose
// another. Read on any thread; set only while nothing runs the loops.
SimdLevel activeSimdLevel();

// Chooses a level for the tests that compare paths; a level above the
// detected one falls back to the detected one. Returns the level in force.
SimdLevel useSimdLevel(SimdLevel level);

// The levels this machine can run, narrowest first, for the equivalence tests.
inline constexpr SimdLevel kAllSimdLevels[] = {SimdLevel::Sse2, SimdLevel::Avx2};

const char* simdLevelName(SimdLevel level);

}  // namespace varn
