// The scene's sources as the acoustic view drives them, the ears and the
// level meter.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "acoustic_test_support.hpp"
#include "sim/acoustic_field.hpp"

namespace varn {
namespace {

using namespace acoustic_testing;

TEST(AcousticSources, ADeletionOrInsertionLeavesTheOtherOscillatorsRunning) {
    Scene full = emptyScene();
    addSource(full.sources, 40, 40, 300, 0.5);
    addSource(full.sources, 60, 60, 500, 0.5);
    addSource(full.sources, 80, 80, 700, 0.5);
    Scene outer = full;
    deleteSource(outer.sources, 1);
    AcousticField a, b;
    resetAcousticField(a);
    resetAcousticField(b);
    advanceAcousticField(a, full, 1000, nullptr);
    advanceAcousticField(b, outer, 1000, nullptr);
    // The middle one goes from a, and comes to b: the outer two carry on.
    advanceAcousticField(a, outer, 1, nullptr);
    advanceAcousticField(b, full, 1, nullptr);
    ASSERT_EQ(a.drives.size(), 2u);
    ASSERT_EQ(b.drives.size(), 3u);
    EXPECT_EQ(a.drives[0].sinPhase, b.drives[0].sinPhase);
    EXPECT_EQ(a.drives[1].sinPhase, b.drives[2].sinPhase);
    EXPECT_EQ(a.drives[0].fadeStep, kAcousticFadeSteps);  // not restarted
    EXPECT_EQ(b.drives[1].fadeStep, 1);                   // the new one fades in
    // The removed one fades out over 20 ms and is then gone.
    EXPECT_EQ(a.fading.size(), 1u);
    advanceAcousticField(a, outer, kAcousticFadeSteps, nullptr);
    EXPECT_TRUE(a.fading.empty());
}

TEST(AcousticSources, OnAWallSilentAndWithoutAListenerTheEarsReadZero) {
    Scene scene = emptyScene();
    paintWallCell(scene.grid, 50, 50, kConcrete, 1.0);
    addSource(scene.sources, 50, 50, 440, 1.0);
    placeListener(scene.listener, {60, 50});
    AcousticField field;
    resetAcousticField(field);
    std::vector<float> ears(2 * 600);
    advanceAcousticField(field, scene, 600, ears.data());
    for (float e : ears) ASSERT_EQ(e, 0.0f);
    EXPECT_EQ(acousticLevelDb(field, 60, 50), 0.0);  // the floor, never -inf

    scene.grid = WallGrid(kCellCount, emptyCell);
    deleteListener(scene.listener);
    advanceAcousticField(field, scene, 600, ears.data());
    EXPECT_GT(acousticLevelDb(field, 60, 50), 80.0);
    for (float e : ears) ASSERT_EQ(e, 0.0f);
}

TEST(AcousticSources, TheEarsHearTheDelayAcrossTheHead) {
    // A source to the left: the left ear, 4 cells nearer, hears the same
    // wave 4 dx / c earlier (0.5 ms).
    Scene scene = emptyScene();
    addSource(scene.sources, 40, 58, 300, 1.0);
    placeListener(scene.listener, {100, 58});
    AcousticField field;
    resetAcousticField(field);
    advanceAcousticField(field, scene, 800, nullptr);
    std::vector<float> ears(2 * 1200);
    advanceAcousticField(field, scene, 1200, ears.data());
    LockIn left(300), right(300);
    for (int n = 0; n < 1200; ++n) {
        left.add(n, ears[2 * static_cast<std::size_t>(n)]);
        right.add(n, ears[2 * static_cast<std::size_t>(n) + 1]);
    }
    const double lag = std::arg(left.phasor() / right.phasor()) / (2 * kPi * 300);
    EXPECT_NEAR(lag, 4 * kAcousticCellSize / soundSpeedOf(scene), 0.05e-3);
    // And the level falls with distance as 1/sqrt(r): 10 log10(62/58).
    EXPECT_NEAR(20 * std::log10(left.amplitude() / right.amplitude()), 10 * std::log10(62.0 / 58.0), 0.3);
}

TEST(AcousticLevels, ReadTheToneInDbSplAndFallWithA100msTimeConstant) {
    Scene scene = emptyScene();
    addSource(scene.sources, 60, 58, 500, 1.0);
    AcousticField field;
    resetAcousticField(field);
    advanceAcousticField(field, scene, kAcousticStepRate, nullptr);  // 10 time constants
    // 23 cells is 1.01 m: 94 dB less 0.04 dB of spreading.
    EXPECT_NEAR(acousticLevelDb(field, 83, 58), 93.94, 1.0);
    scene.sources.clear();
    advanceAcousticField(field, scene, kAcousticStepRate / 5, nullptr);  // the sound has gone by
    const double before = acousticLevelDb(field, 83, 58);
    advanceAcousticField(field, scene, kAcousticStepRate / 10, nullptr);
    // Mean square falls by e in one time constant: 4.34 dB.
    EXPECT_NEAR(before - acousticLevelDb(field, 83, 58), 4.34, 0.2);
}

TEST(AcousticSources, SixtyFiveThousandSourcesRunAndStayFinite) {
    Scene scene = emptyScene();
    for (std::size_t k = 0; k < kMaxSources; ++k)
        addSource(scene.sources, static_cast<double>(k % kGridWidth), static_cast<double>((k / kGridWidth) % kGridHeight),
                  60 + static_cast<double>(k % 1500), 0.01);
    placeListener(scene.listener, {96, 58});
    AcousticField field;
    resetAcousticField(field);
    std::vector<float> ears(2 * 40);
    advanceAcousticField(field, scene, 40, ears.data());
    for (float e : ears) EXPECT_TRUE(std::isfinite(e));
    EXPECT_EQ(field.drives.size(), kMaxSources);
    scene.sources.resize(10);
    advanceAcousticField(field, scene, 1, nullptr);
    EXPECT_EQ(field.drives.size(), 10u);
    EXPECT_EQ(field.fading.size(), kMaxSources - 10);
}

}  // namespace
}  // namespace varn
