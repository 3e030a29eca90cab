// The shipped colouriser against the plain one, and the proof that its ramp
// table gives the formula's pixel for every level h in [0, 1].

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "audio/audio_engine.hpp"
#include "reference/random_scene.hpp"
#include "reference/reference.hpp"
#include "render/colour_ramp.hpp"
#include "render/colourise.hpp"
#include "support/simd_levels.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"

namespace varn::reference {
namespace {

::testing::AssertionResult samePixels(const Lab& lab, const FieldPicture& picture) {
    PixelBuffer expected;
    reference::colouriseField(lab, expected);
    for (int i = 0; i < kCellCount; ++i) {
        if (picture.pixels[i] != expected[i]) {
            return ::testing::AssertionFailure()
                   << "pixel " << i % kGridWidth << "," << i / kGridWidth << ": " << std::hex << picture.pixels[i]
                   << " vs " << expected[i] << std::dec << " (pressure " << lab.field.current[i] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(ColourEquivalence, RandomScenesAndTheirEditsGiveTheSamePixels) {
    test::forEachSimdLevel([](SimdLevel) {
        for (std::uint64_t seed = 101; seed <= 140; ++seed) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed);
            Random rng(seed);
            auto lab = std::make_unique<Lab>();
            FieldPicture picture;
            AudioEngine audio;
            buildRandomScene(rng, *lab, audio);
            for (int round = 0; round < 8; ++round) {
                const int steps = rng.intIn(0, 40);
                for (int s = 0; s < steps; ++s) varn::advanceField(*lab, kTickDt);
                varn::colouriseField(*lab, picture);
                ASSERT_TRUE(samePixels(*lab, picture)) << "round " << round;
                const SceneEdit edit = randomEdit(rng);
                applyEdit(edit, *lab, audio);
                varn::colouriseField(*lab, picture);
                ASSERT_TRUE(samePixels(*lab, picture)) << "right after a " << describe(edit);
            }
        }
    });
}

// Pressures of every size, from subnormal to far beyond the clamp, both
// signs, zeros and infinities, under walls of every stored material.
void fillWithEveryMagnitude(Random& rng, Lab& lab) {
    for (double& v : lab.field.current) {
        const double u = rng.unit();
        if (u < 0.05) {
            v = 0.0;
        } else if (u < 0.07) {
            v = rng.chance(0.5) ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        } else if (u < 0.09) {
            v = std::numeric_limits<double>::denorm_min() * rng.intIn(1, 1000);
        } else {
            v = (rng.chance(0.5) ? 1.0 : -1.0) * std::pow(10.0, rng.between(-9.0, 2.0));
        }
    }
    for (int w = 0; w < 400; ++w) {
        constexpr MaterialId kMaterials[] = {0, 1, 2, 7, -4, 100, -100};
        paintWallCell(lab.scene.grid, rng.intIn(0, 191), rng.intIn(0, 115), rng.pick(kMaterials), 0.5);
    }
}

TEST(ColourEquivalence, PressuresOfEveryMagnitudeGiveTheSamePixels) {
    test::forEachSimdLevel([](SimdLevel) {
        Random rng(77);
        for (int round = 0; round < 60; ++round) {
            auto lab = std::make_unique<Lab>();
            FieldPicture picture;
            fillWithEveryMagnitude(rng, *lab);
            varn::colouriseField(*lab, picture);
            ASSERT_TRUE(samePixels(*lab, picture)) << "round " << round;
        }
    });
}

// The picture of the waves has no plain formula of its own to check it
// against: every path must give the plain path's pixels and exposure, over
// lit scenes and over pressures of every size, NaN included.
TEST(ColourEquivalence, WavePicturesAreTheSameOnEveryPath) {
    struct Run {
        std::vector<std::uint32_t> pixels;
        std::vector<double> exposure;
    };
    auto picturesOf = [](std::uint64_t seed) {
        Run run;
        Random rng(seed);
        auto lab = std::make_unique<Lab>();
        AudioEngine audio;
        FieldPicture picture;
        resetPicture(picture);
        buildRandomScene(rng, *lab, audio);
        for (int round = 0; round < 12; ++round) {
            for (int s = rng.intIn(0, 20); s > 0; --s) varn::advanceField(*lab, kTickDt);
            if (round == 8) fillWithEveryMagnitude(rng, *lab);
            if (round == 10) lab->field.current[static_cast<std::size_t>(rng.intIn(0, kCellCount - 1))] = NAN;
            varn::colouriseWaves(*lab, picture, round % 3 != 2);
            run.pixels.insert(run.pixels.end(), picture.pixels.begin(), picture.pixels.end());
            run.exposure.push_back(picture.exposure.level);
        }
        return run;
    };
    for (std::uint64_t seed = 201; seed <= 210; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::vector<Run> runs;
        test::forEachSimdLevel([&](SimdLevel) { runs.push_back(picturesOf(seed)); });
        ASSERT_FALSE(runs.empty());
        for (std::size_t level = 1; level < runs.size(); ++level) {
            SCOPED_TRACE(simdLevelName(kAllSimdLevels[level]));
            ASSERT_EQ(runs[level].pixels, runs[0].pixels);
            for (std::size_t i = 0; i < runs[0].exposure.size(); ++i) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(runs[level].exposure[i]),
                          std::bit_cast<std::uint64_t>(runs[0].exposure[i]))
                    << "picture " << i;
            }
        }
    }
}

// The three channels of the formula before truncation, as the formula
// evaluates them (the red one before it is held at 255).
double redValue(double h) { return (1.0 - std::pow(1.0 - std::pow(h, 0.78), 1.5)) * 230.0 + 34.0; }
double greenValue(double h) { return std::pow(std::pow(h, 0.78), 0.9) * 220.0 + 20.0; }
double blueValue(double h) { return std::pow(h, 0.78) * 235.0 + 10.0; }

double stepUp(double h, std::int64_t ulps) {
    return std::bit_cast<double>(std::bit_cast<std::int64_t>(h) + ulps);
}

// Smallest h in [0, 1] with value(h) >= target, by bisection over the
// ordered bit patterns of the non-negative doubles.
double firstReaching(double (*value)(double), double target) {
    std::int64_t below = std::bit_cast<std::int64_t>(0.0);
    std::int64_t reached = std::bit_cast<std::int64_t>(1.0);
    while (reached - below > 1) {
        const std::int64_t mid = below + (reached - below) / 2;
        if (value(std::bit_cast<double>(mid)) >= target) {
            reached = mid;
        } else {
            below = mid;
        }
    }
    return std::bit_cast<double>(reached);
}

// Why the table is exact for every double h in [0, 1], not only for those
// tried. Each channel's exact function of h rises strictly; the formula
// evaluates it with an error far below kMargin (pow is within one unit in the
// last place, and the few roundings after it add at most a few units of the
// last place of a value below 265, about 1e-13 in all). For every step of
// every channel, from its first level t (found here independently of the
// table) the test widens a window of W doubles on each side until the
// evaluated channel lies at least kMargin below the step at t - W and at
// least kMargin above it at t + W; inside the window it compares every single
// double with the formula. Outside all windows the evaluated channel is more
// than kMargin - 2e-13 > 0 away from any integer step, so its integer part
// cannot differ from what the windows' edges show: between two windows of one
// channel that value is constant, and the table's pixel is constant there too.
constexpr double kMargin = 1e-11;

TEST(ColourRamp, GivesTheFormulasPixelForEveryLevel) {
    const ColourRamp& ramp = colourRamp();
    struct Channel {
        const char* name;
        double (*value)(double);
        int first, last;  // silent value, full value
    };
    const Channel channels[] = {{"red", redValue, 34, 255}, {"green", greenValue, 20, 240}, {"blue", blueValue, 10, 245}};

    std::vector<double> steps;
    std::int64_t compared = 0;
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(static_cast<int>(c.value(0.0)), c.first);
        ASSERT_GE(c.value(1.0), c.last);
        for (int v = c.first + 1; v <= c.last; ++v) {
            const double t = firstReaching(c.value, v);
            steps.push_back(t);
            std::int64_t w = 16;
            while (!(c.value(stepUp(t, -w)) <= v - kMargin && c.value(stepUp(t, w)) >= v + kMargin)) {
                w *= 2;
                ASSERT_LT(w, std::int64_t{1} << 24) << "no margin around the step to " << v;
            }
            const double from = std::max(0.0, stepUp(t, -w));
            const double to = std::min(1.0, stepUp(t, w));
            for (double h = from; h <= to; h = stepUp(h, 1)) {
                ASSERT_EQ(rampPixel(ramp, h), reference::rampPixel(h)) << std::hexfloat << h;
                ++compared;
            }
        }
    }
    // The table's breakpoints are exactly the steps found here.
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    ASSERT_EQ(ramp.count, static_cast<int>(steps.size()));
    for (int i = 0; i < ramp.count; ++i) EXPECT_EQ(ramp.breakpoint[i], steps[i]) << i;
    EXPECT_EQ(ramp.pixel[0], reference::rampPixel(0.0));

    // And the ends and a spread of levels between them, for good measure.
    Random rng(5);
    for (int n = 0; n < 1000000; ++n) {
        const double h = rng.chance(0.5) ? rng.unit() : std::bit_cast<double>(rng.bits() % std::bit_cast<std::uint64_t>(1.0));
        ASSERT_EQ(rampPixel(ramp, h), reference::rampPixel(h)) << std::hexfloat << h;
    }
    EXPECT_EQ(rampPixel(ramp, 1.0), reference::rampPixel(1.0));
    EXPECT_EQ(rampPixel(ramp, 0.0), reference::rampPixel(0.0));
    std::printf("compared %lld levels around %d steps exhaustively\n", static_cast<long long>(compared), ramp.count);
}

}  // namespace
}  // namespace varn::reference
