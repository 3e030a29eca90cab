// Walls as limp panels: the mass law at normal incidence, and heavier
// materials block more.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "acoustic_test_support.hpp"
#include "scene/materials.hpp"
#include "sim/acoustic_field.hpp"

namespace varn {
namespace {

using namespace acoustic_testing;

constexpr int kWallColumn = 96;
constexpr int kEarColumn = 150;

// A channel between two rigid walls (drawn edge to edge, so the border holds
// them still) carrying a plane wave from a column of sources in phase; a wall
// across it, or none. The tone's amplitude behind the wall.
double amplitudeBehind(double frequency, bool withWall, MaterialId material, double thickness) {
    Scene scene = emptyScene();
    paintWallRect(scene.grid, 0, kGridWidth - 1, 0, 0, kConcrete, 3.0);
    paintWallRect(scene.grid, 0, kGridWidth - 1, kGridHeight - 1, kGridHeight - 1, kConcrete, 3.0);
    if (withWall) paintWallRect(scene.grid, kWallColumn, kWallColumn, 1, kGridHeight - 2, material, thickness);
    for (int y = 1; y < kGridHeight - 1; ++y) addSource(scene.sources, 20, y, frequency, 1.0);
    AcousticField field;
    resetAcousticField(field);
    advanceAcousticField(field, scene, 720, nullptr);
    LockIn lock(frequency);
    // 1200 steps: whole periods of 125, 500 and 1000 Hz.
    for (int n = 0; n < 1200; ++n) {
        advanceAcousticField(field, scene, 1, nullptr);
        lock.add(acousticStepCount(field), acousticPressure(field, kEarColumn, kGridHeight / 2));
    }
    return lock.amplitude();
}

TEST(AcousticWalls, TransmissionLossFollowsTheMassLaw) {
    const MaterialId materials[] = {kConcrete, kGlass, kWood};
    const double thicknesses[] = {0.2, 3.0};
    const double frequencies[] = {125, 500, 1000};
    const double z0 = kAirDensity * soundSpeedOf(emptyScene());
    for (double f : frequencies) {
        const double open = amplitudeBehind(f, false, kWood, 1.0);
        ASSERT_GT(open, 0.0);
        for (MaterialId m : materials)
            for (double t : thicknesses) {
                const double mass = materialRow(m).density * t * kWallThicknessUnit;
                const double x = 2 * kPi * f * mass / (2 * z0);
                const double expected = 10 * std::log10(1 + x * x);
                const double measured = 20 * std::log10(open / amplitudeBehind(f, true, m, t));
                std::printf("%-8s %.1f  %4.0f Hz: TL %.1f dB, mass law %.1f dB\n", materialRow(m).name, t, f, measured,
                            expected);
                EXPECT_NEAR(measured, expected, 3.0) << materialRow(m).name << " " << t << " at " << f << " Hz";
            }
    }
}

// A point source and a wall drawn edge to edge: nothing flanks through the
// border, so concrete (2400 kg/m^3) blocks 11 dB more than wood (650).
TEST(AcousticWalls, ConcreteBlocksTenDbMoreThanWood) {
    double level[2];
    const MaterialId materials[2] = {kConcrete, kWood};
    for (int k = 0; k < 2; ++k) {
        Scene scene = emptyScene();
        paintWallRect(scene.grid, kWallColumn, kWallColumn, 0, kGridHeight - 1, materials[k], 1.0);
        addSource(scene.sources, 40, 58, 500, 1.0);
        AcousticField field;
        resetAcousticField(field);
        advanceAcousticField(field, scene, 720, nullptr);
        LockIn lock(500);
        for (int n = 0; n < 1200; ++n) {
            advanceAcousticField(field, scene, 1, nullptr);
            lock.add(acousticStepCount(field), acousticPressure(field, kEarColumn, 58));
        }
        level[k] = 20 * std::log10(lock.amplitude());
    }
    std::printf("behind concrete %.1f dB below wood\n", level[1] - level[0]);
    EXPECT_GE(level[1] - level[0], 10.0);
    EXPECT_LE(level[1] - level[0], 13.0);  // the mass ratio says 11.3 dB
}

}  // namespace
}  // namespace varn
