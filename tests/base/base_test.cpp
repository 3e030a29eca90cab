#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include <limits>

#include "base/clamp.hpp"
#include "base/slider_mapping.hpp"
#include "base/simd_level.hpp"
#include "support/simd_levels.hpp"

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

namespace varn {
namespace {

// VARN_SIMD caps what the processor reports; ctest also runs this with
// VARN_SIMD=plain. A build without the x86 paths has only the plain one.
TEST(SimdLevel, TheEnvironmentCapsTheDetectedLevel) {
    const char* cap = std::getenv("VARN_SIMD");
    const std::string asked = cap == nullptr ? "" : cap;
    const SimdLevel detected = detectedSimdLevel();
    if (!VARN_X86_VECTORS || asked == "plain") {
        EXPECT_EQ(detected, SimdLevel::Plain) << asked;
    } else if (asked == "sse2") {
        EXPECT_EQ(detected, SimdLevel::Sse2);
    } else {
        EXPECT_NE(detected, SimdLevel::Plain);
    }
}

// The equivalence tests rely on this: every path up to the detected one,
// the plain one first, each really in force while its check runs, and the
// detected one in force again afterwards.
TEST(SimdLevel, EveryTestPassRunsItsOwnPathThenTheDetectedOneIsBack) {
    std::vector<SimdLevel> seen;
    test::forEachSimdLevel([&](SimdLevel level) {
        EXPECT_EQ(activeSimdLevel(), level);
        seen.push_back(level);
    });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), SimdLevel::Plain);
    EXPECT_EQ(seen.back(), detectedSimdLevel());
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(detectedSimdLevel()) + 1);
    EXPECT_EQ(activeSimdLevel(), detectedSimdLevel());
}

}  // namespace
}  // namespace varn
