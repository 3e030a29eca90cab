#include "sim/visual_waves.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "scene/entities.hpp"
#include "sim/field_step.hpp"

namespace varn {
namespace {

TEST(VisualWaves, WavelengthRunsFrom40To6CellsAndFallsWithEveryRiseInPitch) {
    EXPECT_DOUBLE_EQ(visualWavelength(60.0), 40.0);
    EXPECT_DOUBLE_EQ(visualWavelength(1600.0), 6.0);
    // Every octave shortens it by the same factor.
    EXPECT_NEAR(visualWavelength(200.0) / visualWavelength(100.0),
                visualWavelength(800.0) / visualWavelength(400.0), 1e-12);
    // Pitches outside the sliders' range keep the ends.
    EXPECT_EQ(visualWavelength(20.0), 40.0);
    EXPECT_EQ(visualWavelength(5000.0), 6.0);
    double previous = visualWavelength(60.0);
    for (double f = 61.0; f <= 1600.0; f += 1.0) {
        const double w = visualWavelength(f);
        ASSERT_LT(w, previous) << f;
        previous = w;
    }
}

// The frequency is the step's own wave speed over the wavelength: it stays
// well under the 15 Hz the 1/30 s step can show, and a faster atmosphere
// keeps the drawn wavelength by driving faster.
TEST(VisualWaves, FrequencyFollowsTheStepsWaveSpeed) {
    const struct {
        Atmosphere air;
        double speed;  // cells per second
    } cases[] = {
        {{17.8, 0.7, 3.6}, 13.87},
        {{-20.0, 0.0, 0.0}, 11.63},
        {{50.0, 1.0, 30.0}, 14.07},  // the stencil's cap: √0.22 cells per step
    };
    for (const auto& c : cases) {
        const double v = fieldWaveSpeed(c.air, kTickDt);
        EXPECT_NEAR(v, c.speed, 0.05);
        EXPECT_DOUBLE_EQ(visualFrequency(440.0, v) * visualWavelength(440.0), v);
        EXPECT_LT(visualFrequency(1600.0, v), 2.5);
        EXPECT_GT(visualFrequency(60.0, v), 0.25);
    }
}

}  // namespace
}  // namespace varn
