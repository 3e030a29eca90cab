#pragma once
// Runs a check once per vector path this machine has, then restores the
// level the process started with. A failure names the path.

#include <gtest/gtest.h>

#include "base/simd_level.hpp"

namespace varn::test {

template <typename Check>
void forEachSimdLevel(Check&& check) {
    const SimdLevel before = activeSimdLevel();
    for (const SimdLevel level : kAllSimdLevels) {
        if (static_cast<int>(level) > static_cast<int>(detectedSimdLevel())) break;
        useSimdLevel(level);
        SCOPED_TRACE(simdLevelName(level));
        check(level);
    }
    useSimdLevel(before);
}

}  // namespace varn::test
