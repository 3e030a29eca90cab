#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/clamp.hpp"
#include "base/slider_mapping.hpp"
#include "base/simd_level.hpp"

namespace varn {
namespace {

TEST(Clamp, TestsTheUpperBoundFirst) {
    EXPECT_EQ(clamp(5.0, -3.0, 3.0), 3.0);
    EXPECT_EQ(clamp(-7.0, -3.0, 3.0), -3.0);
    EXPECT_EQ(clamp(0.5, -3.0, 3.0), 0.5);
    // A reversed range gives hi, and NaN passes through both tests untouched.
    EXPECT_EQ(clamp(0.5, 1.0, 0.0), 0.0);
    EXPECT_TRUE(std::isnan(clamp(std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0)));
}

TEST(SliderValue, MapsThePositionLinearlyAndClampsOutsideTheRange) {
    struct Case {
        int position, min, max;
        double lo, hi, expected;
    };
    const Case cases[] = {
        {54, 0, 100, -20.0, 50.0, 17.8},  // the atmosphere sliders' starting positions
        {70, 0, 100, 0.0, 1.0, 0.7},
        {12, 0, 100, 0.0, 30.0, 3.6},
        {0, 0, 100, 60.0, 1600.0, 60.0},
        {100, 0, 100, 60.0, 1600.0, 1600.0},
        {150, 0, 100, 0.05, 3.0, 3.0},
        {-5, 0, 100, 0.05, 3.0, 0.05},
        {5, 10, 10, 2.0, 9.0, 2.0},  // empty range gives lo
        {5, 10, 0, 2.0, 9.0, 2.0},   // reversed range gives lo
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(sliderValue(c.position, c.min, c.max, c.lo, c.hi), c.expected, 1e-12)
            << c.position << " of " << c.min << ".." << c.max;
    }
}

}  // namespace
}  // namespace varn

TEST(SimdLevel, ChoosesNoPathAboveTheProcessorsAndRestores) {
    const varn::SimdLevel detected = varn::detectedSimdLevel();
    EXPECT_EQ(varn::activeSimdLevel(), detected);
    EXPECT_EQ(varn::useSimdLevel(varn::SimdLevel::Sse2), varn::SimdLevel::Sse2);
    EXPECT_EQ(varn::activeSimdLevel(), varn::SimdLevel::Sse2);
    // Asking for more than the processor has gives what it has.
    EXPECT_EQ(varn::useSimdLevel(varn::SimdLevel::Avx2), detected);
    EXPECT_EQ(varn::activeSimdLevel(), detected);
}
