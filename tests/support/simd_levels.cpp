#include "support/simd_levels.hpp"

#include <atomic>

namespace varn {

namespace {

std::atomic<SimdLevel>& chosenLevel() {
    static std::atomic<SimdLevel> level{detectedSimdLevel()};
    return level;
}

}  // namespace

void test::chooseSimdLevel(SimdLevel level) { chosenLevel().store(level, std::memory_order_relaxed); }

// In place of the library's definition (base/active_simd_level.cpp), which the
// linker then never takes from the archive.
SimdLevel activeSimdLevel() { return chosenLevel().load(std::memory_order_relaxed); }

}  // namespace varn
