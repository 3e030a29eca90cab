#include <gtest/gtest.h>

#include "scene/speed_of_sound.hpp"

namespace varn {
namespace {

TEST(SpeedOfSound, FollowsTemperatureWithABoundedHumidityCorrection) {
    struct Case {
        double t, h, expected, tolerance;
    };
    const Case cases[] = {
        {18.0, 0.7, 345.27, 0.005},
        {10.0, 1.0, 337.36, 0.005},  // no humidity correction at 10 degrees
        // The correction is capped at 1.012 when hot and humid, 0.998 when cold and humid.
        {50.0, 1.0, (331.3 + 0.606 * 50.0) * 1.012, 1e-12},
        {-20.0, 1.0, (331.3 + 0.606 * -20.0) * 0.998, 1e-12},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(speedOfSound(c.t, c.h), c.expected, c.tolerance) << c.t << " " << c.h;
    }
}

}  // namespace
}  // namespace varn
