#include "base/simd_level.hpp"

#include <cstdlib>
#include <cstring>

namespace varn {

namespace {

SimdLevel askProcessor() {
    const char* cap = std::getenv("VARN_SIMD");
    if (cap != nullptr && std::strcmp(cap, "plain") == 0) return SimdLevel::Plain;
#if VARN_X86_VECTORS
    if (cap != nullptr && std::strcmp(cap, "sse2") == 0) return SimdLevel::Sse2;
    __builtin_cpu_init();
    // AVX2 implies the operating system saves the 256-bit registers only when
    // AVX itself is reported usable; the compiler's check covers both.
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    return SimdLevel::Sse2;
#endif
    return SimdLevel::Plain;
}

}  // namespace

SimdLevel detectedSimdLevel() {
    static const SimdLevel level = askProcessor();
    return level;
}

const char* simdLevelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::Plain: return "plain";
    case SimdLevel::Sse2: return "sse2";
    case SimdLevel::Avx2: return "avx2";
    }
    return "?";
}

}  // namespace varn
