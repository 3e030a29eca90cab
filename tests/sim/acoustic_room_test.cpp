// Sound in rooms and through openings: a rectangular room's modes, the
// double slit's fringes, reciprocity of the impulse response, and the field's
// bits after a fixed run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "acoustic_test_support.hpp"
#include "scene/presets.hpp"
#include "sim/acoustic_field.hpp"
#include "sim/impulse_response.hpp"
#include "support/fnv1a.hpp"

namespace varn {
namespace {

using namespace acoustic_testing;

// |spectrum| of a signal (mean removed, Hann window) at frequency f.
double spectrumAt(const std::vector<float>& h, double mean, double f) {
    const double w = 2 * kPi * f / kAcousticStepRate;
    const std::complex<double> step(std::cos(w), -std::sin(w));
    std::complex<double> rot(1, 0), sum(0, 0);
    const double n = static_cast<double>(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / n);
        sum += (h[i] - mean) * window * rot;
        rot *= step;
        if (i % 1024 == 0) rot /= std::abs(rot);
    }
    return std::abs(sum);
}

// A room 82 x 45 cells inside (3.61 x 1.98 m), walls of concrete thickness 3
// (720 kg/m^2: at 50 Hz the wall's mass reactance is 270 times the air's
// impedance, so it reflects with a phase error below 0.01 rad; it absorbs 6 %
// per reflection). Its proportions keep the first ten modes 3.7 % apart or
// more, none of them degenerate.
TEST(AcousticRooms, TheFirstTenModesOfARectangularRoom) {
    const int x0 = 50, y0 = 30, lx = 82, ly = 45;
    Scene scene = emptyScene();
    const int x1 = x0 + lx + 1, y1 = y0 + ly + 1;
    paintWallRect(scene.grid, x0, x1, y0, y0, kConcrete, 3.0);
    paintWallRect(scene.grid, x0, x1, y1, y1, kConcrete, 3.0);
    paintWallRect(scene.grid, x0, x0, y0, y1, kConcrete, 3.0);
    paintWallRect(scene.grid, x1, x1, y0, y1, kConcrete, 3.0);
    // Near opposite corners, where every mode is heard.
    addSource(scene.sources, x0 + 2, y0 + 2, 440, 1);
    placeListener(scene.listener, {x1 - 1, y1 - 3});  // left ear 3 cells from the corner
    const ImpulseResponse ir = recordImpulseResponse(scene, 2.0, false);
    ASSERT_EQ(ir.left.size(), 24000u);

    const double c = soundSpeedOf(scene);
    std::vector<double> modes;
    for (int m = 0; m < 12; ++m)
        for (int n = 0; n < 12; ++n)
            if (m + n > 0)
                modes.push_back(c / 2 * std::hypot(m / (lx * kAcousticCellSize), n / (ly * kAcousticCellSize)));
    std::sort(modes.begin(), modes.end());
    modes.resize(10);

    double mean = 0;
    for (float v : ir.left) mean += v;
    mean /= static_cast<double>(ir.left.size());
    // Every spectral peak from below the first mode to above the tenth.
    const double df = 0.05, lo = 0.7 * modes.front(), hi = 1.03 * modes.back();
    std::vector<double> spectrum;
    for (double f = lo; f <= hi; f += df) spectrum.push_back(spectrumAt(ir.left, mean, f));
    const double top = *std::max_element(spectrum.begin(), spectrum.end());
    std::vector<double> peaks;
    for (std::size_t i = 1; i + 1 < spectrum.size(); ++i)
        if (spectrum[i] > spectrum[i - 1] && spectrum[i] >= spectrum[i + 1] && spectrum[i] > 1e-2 * top)
            peaks.push_back(lo + df * static_cast<double>(i));
    ASSERT_EQ(peaks.size(), modes.size());
    for (std::size_t k = 0; k < modes.size(); ++k) {
        std::printf("mode %zu: %.2f Hz, peak at %.2f Hz\n", k + 1, modes[k], peaks[k]);
        EXPECT_NEAR(peaks[k] / modes[k], 1.0, 0.02) << "mode " << k + 1;
    }
}

// Two slits 60 cells apart in a wall drawn edge to edge, lit by a plane wave
// from a column of sources. On a screen 80 cells behind, the tone is loudest
// where the paths from the two slits differ by whole wavelengths: in the far
// field d sin(theta) = m lambda, here taken with the exact path lengths as the
// screen is not far against d. At 500 Hz a wavelength is 16 cells; at 8 cells
// (1 kHz) the grid's direction-dependent phase speed moves the outer fringes
// by up to two cells.
TEST(AcousticRooms, DoubleSlitFringesWhereThePathsDifferByWholeWavelengths) {
    const int wallX = 60, screenX = 140, centre = 58, d = 60;
    const double f = 500;
    Scene scene = emptyScene();
    paintWallRect(scene.grid, wallX, wallX, 0, kGridHeight - 1, kConcrete, 3.0);
    const int slitA = centre - d / 2, slitB = centre + d / 2;
    eraseWallCell(scene.grid, wallX, slitA);
    eraseWallCell(scene.grid, wallX, slitB);
    // Symmetric about the slits' centre row.
    for (int y = 1; y < kGridHeight; ++y) addSource(scene.sources, 5, y, f, 1.0);
    AcousticField field;
    resetAcousticField(field);
    advanceAcousticField(field, scene, 720, nullptr);
    std::vector<LockIn> locks(kGridHeight, LockIn(f));
    for (int n = 0; n < 1200; ++n) {
        advanceAcousticField(field, scene, 1, nullptr);
        for (int y = 0; y < kGridHeight; ++y)
            locks[static_cast<std::size_t>(y)].add(acousticStepCount(field), acousticPressure(field, screenX, y));
    }
    std::vector<double> a(kGridHeight);
    for (int y = 0; y < kGridHeight; ++y) a[static_cast<std::size_t>(y)] = locks[static_cast<std::size_t>(y)].amplitude();
    const double top = *std::max_element(a.begin(), a.end());
    std::vector<double> maxima;
    for (int y = 2; y + 2 < kGridHeight; ++y) {
        const double l = a[static_cast<std::size_t>(y - 1)], m = a[static_cast<std::size_t>(y)], r = a[static_cast<std::size_t>(y + 1)];
        if (m > l && m >= r && m > 0.3 * top) maxima.push_back(y + 0.5 * (l - r) / (l - 2 * m + r));
    }
    // Predicted: r_B - r_A = m lambda along the screen.
    const double lambda = soundSpeedOf(scene) / f / kAcousticCellSize;
    const double screen = screenX - wallX;
    auto pathDifference = [&](double y) { return std::hypot(screen, y - slitA) - std::hypot(screen, y - slitB); };
    std::vector<double> predicted;
    for (int m = -3; m <= 3; ++m) {
        double lo = 0, hi = kGridHeight - 1;  // the difference grows with y
        if (pathDifference(lo) > m * lambda || pathDifference(hi) < m * lambda) continue;
        for (int it = 0; it < 60; ++it) {
            const double mid = 0.5 * (lo + hi);
            (pathDifference(mid) < m * lambda ? lo : hi) = mid;
        }
        const double y = 0.5 * (lo + hi);
        if (y > 4 && y < kGridHeight - 5) predicted.push_back(y);
    }
    ASSERT_GE(predicted.size(), 5u);  // m = -2..2
    for (double y : predicted) {
        double nearest = 1e9;
        for (double q : maxima) nearest = std::abs(q - y) < std::abs(nearest - y) ? q : nearest;
        std::printf("fringe predicted at y = %.2f, found at %.2f\n", y, nearest);
        EXPECT_NEAR(nearest, y, 1.0);
    }
}

// Swapping source and ear gives the same response (through a wall and around
// a block), to float rounding.
TEST(AcousticRooms, TheImpulseResponseIsReciprocal) {
    Scene forward;
    loadRoomScene(forward);
    forward.atmosphere.temperatureC = 20;
    paintWallRect(forward.grid, 120, 120, 20, 95, kWood, 0.3);
    const CellCoord a{30, 40}, b{150, 70};
    forward.sources.clear();
    addSource(forward.sources, a.x, a.y, 440, 1);
    placeListener(forward.listener, {b.x + 2, b.y});  // left ear on b
    Scene backward = forward;
    backward.sources.clear();
    addSource(backward.sources, b.x, b.y, 440, 1);
    placeListener(backward.listener, {a.x - 2, a.y});  // right ear on a
    const ImpulseResponse there = recordImpulseResponse(forward, 0.25, false);
    const ImpulseResponse back = recordImpulseResponse(backward, 0.25, false);
    ASSERT_EQ(there.left.size(), back.right.size());
    double peak = 0, worst = 0;
    for (std::size_t i = 0; i < there.left.size(); ++i) {
        peak = std::max(peak, double(std::abs(there.left[i])));
        worst = std::max(worst, double(std::abs(there.left[i] - back.right[i])));
    }
    ASSERT_GT(peak, 0);
    std::printf("reciprocity: largest difference %.2e of the peak\n", worst / peak);
    EXPECT_LT(worst, 1e-4 * peak);
}

TEST(AcousticRooms, ImpulseResponseStopsOnceDecayedBy60Db) {
    Scene scene;
    loadRoomScene(scene);
    const ImpulseResponse full = recordImpulseResponse(scene, 0.5, false);
    EXPECT_EQ(full.left.size(), 6000u);
    EXPECT_EQ(full.right.size(), 6000u);
    // Open field: the sound is gone past the ears within a few tenths of a second.
    Scene open;
    loadOpenScene(open);
    const ImpulseResponse shortened = recordImpulseResponse(open, 3.0, true);
    EXPECT_LT(shortened.left.size(), 12000u);
    EXPECT_GT(shortened.left.size(), 0u);
    // Sample 0 is the emission: at 48 cells the direct sound arrives after
    // 48 dx / c, not before.
    std::size_t first = 0;
    float peak = 0;
    for (float v : shortened.left) peak = std::max(peak, std::abs(v));
    while (std::abs(shortened.left[first]) < 0.05f * peak) ++first;
    const double arrival = (96 - 2 - 48) * kAcousticCellSize / soundSpeedOf(open) * kAcousticStepRate;
    EXPECT_NEAR(static_cast<double>(first), arrival, 8.0);
}

// The field's bits after a fixed run. The step uses + - * / only, and the
// oscillators' setup a sin and cos of our own, so every platform and preset
// gives these bits.
TEST(AcousticDeterminism, DemoSceneFieldHash) {
    Scene scene;
    loadDemoScene(scene);
    AcousticField field;
    resetAcousticField(field);
    std::vector<float> ears(2 * kAcousticStepsPerTick);
    for (int tick = 0; tick < 6; ++tick) advanceAcousticField(field, scene, kAcousticStepsPerTick, ears.data());
    testing::Fnv1a hash;
    for (const auto* v : {&field.pStore, &field.pxStore, &field.pyStore, &field.vxStore, &field.vyStore, &field.level})
        hash.add(v->data(), v->size() * sizeof(float));
    hash.add(ears.data(), ears.size() * sizeof(float));
    std::printf("hash %016llx\n", static_cast<unsigned long long>(hash.h));
    EXPECT_EQ(hash.h, 0xe8dfac1f529d94d4ull);
}

}  // namespace
}  // namespace varn
