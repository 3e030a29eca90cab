// The scheme's own energy with no source: constant without losses, falling
// with them, and the field finite whatever a person builds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "acoustic_test_support.hpp"
#include "scene/presets.hpp"
#include "sim/acoustic_field.hpp"
#include "support/acoustic_soak.hpp"
#include "support/random_valid_scene.hpp"

namespace varn {
namespace {

using namespace acoustic_testing;

bool fieldFinite(const AcousticField& field) {
    std::vector<double> p;
    acousticPressureMap(field, p);
    for (double v : p)
        if (!std::isfinite(v)) return false;
    std::vector<double> l;
    acousticLevelMap(field, l);
    for (double v : l)
        if (!std::isfinite(v) || v < 0) return false;
    return std::isfinite(acousticEnergy(field));
}

// A closed room drawn edge to edge is sealed by the border, which copies the
// walls out to the rigid outer edge: nothing reaches the absorbing layer.
// Inside it, panels of every material move with the sound.
Scene sealedRoomWithPanels() {
    Scene scene = emptyScene();
    paintWallRect(scene.grid, 0, kGridWidth - 1, 0, 2, kConcrete, 1.0);
    paintWallRect(scene.grid, 0, kGridWidth - 1, kGridHeight - 3, kGridHeight - 1, kConcrete, 1.0);
    paintWallRect(scene.grid, 0, 2, 0, kGridHeight - 1, kConcrete, 1.0);
    paintWallRect(scene.grid, kGridWidth - 3, kGridWidth - 1, 0, kGridHeight - 1, kConcrete, 1.0);
    paintWallRect(scene.grid, 60, 60, 10, 80, kWood, 0.05);   // the lightest panel there is
    paintWallRect(scene.grid, 100, 130, 40, 42, kGlass, 3.0);
    paintWallRect(scene.grid, 150, 152, 20, 100, kWood, 0.3);
    paintWallCell(scene.grid, 30, 30, kConcrete, 0.2);
    return scene;
}

TEST(AcousticEnergy, NeverGrowsInASealedRoomAndOnlyFallsWithAbsorption) {
    Scene scene = sealedRoomWithPanels();
    AcousticField field;
    resetAcousticField(field);
    advanceAcousticField(field, scene, 1, nullptr);  // walls known before the pulse
    placeBump(field, 40, 58, 2.0);
    placeBump(field, 120, 80, 1.0, -0.7);
    advanceAcousticField(field, scene, 1, nullptr);
    const double start = acousticEnergy(field);
    ASSERT_GT(start, 0);
    double previous = start;
    for (int n = 0; n < 4000; ++n) {
        advanceAcousticField(field, scene, 1, nullptr);
        const double e = acousticEnergy(field);
        // Float rounding of a field this size: a few parts in 1e6 at most.
        ASSERT_LE(e, previous * (1 + 2e-6)) << "step " << n;
        previous = e;
    }
    // The walls absorb a few per cent per reflection: after 1/3 s of
    // bouncing the energy has fallen clearly.
    EXPECT_LT(previous, 0.9 * start);
}

TEST(AcousticEnergy, IsConstantUntilTheSoundMeetsALoss) {
    // Every loss sits at a wall face or in the border: until the pulse gets
    // there (50 cells at 0.65 cells a step) the energy may change by float
    // rounding alone. The naive sum of p^2 and v^2 at one time would swing by
    // per cents here.
    Scene scene = emptyScene();
    paintWallRect(scene.grid, 0, kGridWidth - 1, 0, 0, kGlass, 1.0);
    paintWallRect(scene.grid, 0, kGridWidth - 1, kGridHeight - 1, kGridHeight - 1, kGlass, 1.0);
    AcousticField field;
    resetAcousticField(field);
    advanceAcousticField(field, scene, 1, nullptr);
    placeBump(field, 96, 58, 2.0);
    advanceAcousticField(field, scene, 1, nullptr);
    const double start = acousticEnergy(field);
    for (int n = 0; n < 70; ++n) {
        advanceAcousticField(field, scene, 1, nullptr);
        ASSERT_NEAR(acousticEnergy(field), start, 1e-5 * start) << "step " << n;
    }
}

TEST(AcousticEnergy, LeavesThroughTheOpenEdges) {
    Scene scene = emptyScene();
    AcousticField field;
    resetAcousticField(field);
    advanceAcousticField(field, scene, 1, nullptr);
    placeBump(field, 96, 58, 2.0);
    advanceAcousticField(field, scene, 1, nullptr);
    const double start = acousticEnergy(field);
    advanceAcousticField(field, scene, 1500, nullptr);
    // Everything has crossed the edge by now; what the layer sent back is
    // -30 dB or less, and it has gone out again.
    EXPECT_LT(acousticEnergy(field), 1e-3 * start);
}

struct StabilityCase {
    MaterialId material;
    double thickness;
    double temperatureC;
    double humidity;
};

TEST(AcousticStability, EveryMaterialThicknessAndAirStaysFinite) {
    const StabilityCase cases[] = {
        {kConcrete, 0.05, -20, 0.0}, {kConcrete, 3.0, 50, 1.0}, {kGlass, 0.05, 50, 1.0},
        {kGlass, 3.0, -20, 1.0},     {kWood, 0.05, 50, 1.0},    {kWood, 3.0, -20, 0.0},
    };
    for (const StabilityCase& c : cases) {
        Scene scene = emptyScene();
        scene.atmosphere.temperatureC = c.temperatureC;
        scene.atmosphere.humidity = c.humidity;
        // Single cells, a line, a block, a wall through the border and a
        // checkerboard: every kind of run the panels can form.
        paintWallCell(scene.grid, 20, 20, c.material, c.thickness);
        paintWallRect(scene.grid, 40, 40, 0, kGridHeight - 1, c.material, c.thickness);
        paintWallRect(scene.grid, 80, 90, 50, 60, c.material, c.thickness);
        for (int y = 70; y < 90; ++y)
            for (int x = 120 + (y % 2); x < 150; x += 2) paintWallCell(scene.grid, x, y, c.material, c.thickness);
        addSource(scene.sources, 60, 58, 1600, 1.0);
        addSource(scene.sources, 121, 80, 60, 1.0);  // inside the checkerboard's air
        addSource(scene.sources, 0, 0, 440, 1.0);
        placeListener(scene.listener, {100, 20});
        AcousticField field;
        resetAcousticField(field);
        advanceAcousticField(field, scene, 6000, nullptr);
        EXPECT_TRUE(fieldFinite(field)) << c.material << " " << c.thickness << " " << c.temperatureC;
        // A source of amplitude 1 cannot make the field anywhere enormous.
        EXPECT_LT(acousticLevelDb(field, 60, 58), 160) << c.material << " " << c.thickness;
    }
}

TEST(AcousticStability, RandomScenesStayFinite) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        Scene scene = testing_support::randomValidScene(seed);
        AcousticField field;
        resetAcousticField(field);
        for (int tick = 0; tick < 8; ++tick) {
            advanceAcousticField(field, scene, kAcousticStepsPerTick, nullptr);
            // Edits between ticks: walls and sources change under the field.
            Scene next = testing_support::randomValidScene(seed * 100 + tick);
            if (tick % 2 == 0) scene.grid = next.grid;
            else scene.sources = next.sources;
        }
        EXPECT_TRUE(fieldFinite(field)) << "seed " << seed;
    }
}

// Ten simulated minutes of edits (see acousticSoakSeconds); left out of the
// emulated runs by its name.
TEST(AcousticSoak, TenMinutesOfRandomScenesStayFinite) {
    Scene scene = testing_support::randomValidScene(77);
    AcousticField field;
    resetAcousticField(field);
    std::vector<float> ears(2 * kAcousticStepsPerTick);
    const int ticks = static_cast<int>(testing::acousticSoakSeconds() * kAcousticStepRate / kAcousticStepsPerTick);
    for (int tick = 0; tick < ticks; ++tick) {
        advanceAcousticField(field, scene, kAcousticStepsPerTick, ears.data());
        for (float e : ears) ASSERT_TRUE(std::isfinite(e)) << "tick " << tick;
        if (tick % 300 == 299) scene = testing_support::randomValidScene(static_cast<std::uint64_t>(tick));
    }
    EXPECT_TRUE(fieldFinite(field));
}

}  // namespace
}  // namespace varn
