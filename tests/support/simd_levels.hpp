#pragma once
// Runs a check once per vector path this machine has, the plain one first,
// then goes back to the detected level. A failure names the path.
//
// A test program that uses this links varn_simd_levels, whose
// activeSimdLevel() replaces the library's: the level it returns is the one
// chosen here, so the kernels run each path without the program itself
// carrying a switch.

#include <gtest/gtest.h>

#include "base/simd_level.hpp"

namespace varn::test {

// The level the linked activeSimdLevel() returns: detectedSimdLevel() until
// forEachSimdLevel chooses another. Set only while no kernel runs.
void chooseSimdLevel(SimdLevel level);

template <typename Check>
void forEachSimdLevel(Check&& check) {
    for (const SimdLevel level : kAllSimdLevels) {
        if (static_cast<int>(level) > static_cast<int>(detectedSimdLevel())) break;
        chooseSimdLevel(level);
        SCOPED_TRACE(simdLevelName(level));
        // Fails where the library's own definition was linked after all, and
        // every pass would run the same path.
        ASSERT_EQ(activeSimdLevel(), level) << "the test program does not link varn_simd_levels";
        check(level);
    }
    chooseSimdLevel(detectedSimdLevel());
}

}  // namespace varn::test
