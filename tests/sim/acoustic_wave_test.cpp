// Sound in open space: how fast a pulse travels, how a tone spreads and how
// loud a source of amplitude 1 is, and how little the open edges send back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "acoustic_test_support.hpp"
#include "sim/acoustic_field.hpp"

namespace varn {
namespace {

using namespace acoustic_testing;

constexpr double kDt = 1.0 / kAcousticStepRate;

// Time of the largest pressure at a point, to a fraction of a step (a
// parabola through the three samples around the maximum).
struct PeakClock {
    double best = -1e300;
    long long bestStep = 0;
    double before = 0, after = 0, last = 0;
    bool wantAfter = false;
    void add(long long step, double v) {
        if (wantAfter) {
            after = v;
            wantAfter = false;
        }
        if (v > best) {
            best = v;
            bestStep = step;
            before = last;
            wantAfter = true;
        }
        last = v;
    }
    double time() const {
        const double denom = before - 2 * best + after;
        return bestStep + (denom == 0 ? 0 : 0.5 * (before - after) / denom);
    }
};

TEST(AcousticWaves, APulseFrontTravelsAtTheSpeedOfSound) {
    for (double temperature : {-20.0, 20.0, 50.0}) {
        Scene scene = emptyScene();
        scene.atmosphere.temperatureC = temperature;
        const double c = soundSpeedOf(scene);
        AcousticField field;
        resetAcousticField(field);
        advanceAcousticField(field, scene, 1, nullptr);
        const int x0 = 70, y0 = 40;
        placeBump(field, x0, y0, 4.0);
        // Along an axis and along the diagonal, between 20 and 60 cells.
        PeakClock nearAxis, farAxis, nearDiagonal, farDiagonal;
        for (int n = 0; n < 220; ++n) {
            advanceAcousticField(field, scene, 1, nullptr);
            const long long s = acousticStepCount(field);
            nearAxis.add(s, acousticPressure(field, x0 + 20, y0));
            farAxis.add(s, acousticPressure(field, x0 + 60, y0));
            nearDiagonal.add(s, acousticPressure(field, x0 + 14, y0 + 14));
            farDiagonal.add(s, acousticPressure(field, x0 + 42, y0 + 42));
        }
        const double axisSpeed = 40 * kAcousticCellSize / ((farAxis.time() - nearAxis.time()) * kDt);
        const double diagonalSpeed =
            28 * std::sqrt(2.0) * kAcousticCellSize / ((farDiagonal.time() - nearDiagonal.time()) * kDt);
        std::printf("%.0f C: front speed / c = %.4f (axis), %.4f (diagonal)\n", temperature, axisSpeed / c,
                    diagonalSpeed / c);
        EXPECT_NEAR(axisSpeed / c, 1.0, 0.01) << temperature << " C";
        EXPECT_NEAR(diagonalSpeed / c, 1.0, 0.01) << temperature << " C";
    }
}

// A steady tone's peak amplitude at cells along a line from the source.
std::vector<double> toneAlongLine(double frequency, int x0, int y0, int dx, int dy, int count, double c0 = 0) {
    Scene scene = emptyScene();
    if (c0 > 0) scene.atmosphere.temperatureC = c0;
    addSource(scene.sources, x0, y0, frequency, 1.0);
    AcousticField field;
    resetAcousticField(field);
    // Past the onset and the front's passage, then whole periods of the tone.
    advanceAcousticField(field, scene, 720, nullptr);
    std::vector<LockIn> locks(static_cast<std::size_t>(count + 1), LockIn(frequency));
    for (int n = 0; n < 1200; ++n) {
        advanceAcousticField(field, scene, 1, nullptr);
        for (int r = 1; r <= count; ++r)
            locks[static_cast<std::size_t>(r)].add(acousticStepCount(field), acousticPressure(field, x0 + r * dx, y0 + r * dy));
    }
    std::vector<double> out(static_cast<std::size_t>(count + 1), 0.0);
    for (int r = 1; r <= count; ++r) out[static_cast<std::size_t>(r)] = locks[static_cast<std::size_t>(r)].amplitude();
    return out;
}

TEST(AcousticWaves, AToneSpreadsAsOneOverRootDistance) {
    for (double f : {250.0, 1000.0}) {
        const std::vector<double> a = toneAlongLine(f, 40, 58, 1, 0, 60);
        const double reference = a[30] * std::sqrt(30.0);
        double worst = 0;
        for (int r = 10; r <= 60; r += 5) {
            const double db = 20 * std::log10(a[static_cast<std::size_t>(r)] * std::sqrt(double(r)) / reference);
            worst = std::max(worst, std::abs(db));
            EXPECT_LT(std::abs(db), 1.0) << f << " Hz at " << r << " cells";
        }
        std::printf("%.0f Hz: largest departure from 1/sqrt(r) over 10-60 cells %.2f dB\n", f, worst);
    }
}

TEST(AcousticWaves, AmplitudeOneIs94DbAtOneMetre) {
    // 1 m is 22.7 cells: read at 23 cells on the axis and 16 along the
    // diagonal (22.6 cells), and move the far-field 1/sqrt(r) back to 1 m.
    const double metre = 1.0 / kAcousticCellSize;
    for (double f : {125.0, 250.0, 500.0, 1000.0}) {
        const std::vector<double> axis = toneAlongLine(f, 60, 58, 1, 0, 23);
        const std::vector<double> diagonal = toneAlongLine(f, 60, 40, 1, 1, 16);
        const double rmsAxis = axis[23] / std::sqrt(2.0) * std::sqrt(23 / metre);
        const double rmsDiagonal = diagonal[16] / std::sqrt(2.0) * std::sqrt(16 * std::sqrt(2.0) / metre);
        const double expected = 20 * std::log10(1.0 / kReferencePressure);  // 93.98 dB
        std::printf("%.0f Hz at 1 m: %.2f dB (axis), %.2f dB (diagonal)\n", f,
                    20 * std::log10(rmsAxis / kReferencePressure), 20 * std::log10(rmsDiagonal / kReferencePressure));
        EXPECT_NEAR(20 * std::log10(rmsAxis / kReferencePressure), expected, 1.0) << f << " Hz, axis";
        EXPECT_NEAR(20 * std::log10(rmsDiagonal / kReferencePressure), expected, 1.0) << f << " Hz, diagonal";
    }
}

// A pulse from 20 cells off the left edge, heard at the mirror angle theta.
// The same source and ear shifted 80 cells into the room, where the left
// edge is far, give the field without the edge: the difference is what the
// edge sent back. It is compared with the direct pulse over the same
// distance as the mirror image's (the spreading is then the same).
double edgeReflectionDb(double thetaDegrees) {
    const int xs = 20;
    const double mirrorX = -1.0 - xs;  // the edge lies at x = -0.5
    const int dy = static_cast<int>(std::lround(2 * (xs + 0.5) * std::tan(thetaDegrees * kPi / 180)));
    const int ys = 58 - dy / 2, yr = ys + dy;
    const int shift = 80;
    Scene scene = emptyScene();
    AcousticField atEdge, inRoom;
    resetAcousticField(atEdge);
    resetAcousticField(inRoom);
    advanceAcousticField(atEdge, scene, 1, nullptr);
    advanceAcousticField(inRoom, scene, 1, nullptr);
    placeBump(atEdge, xs, ys, 3.0);
    placeBump(inRoom, xs + shift, ys, 3.0);
    const double c = soundSpeedOf(scene);
    const double cellsPerStep = c * kDt / kAcousticCellSize;
    const double mirrorDistance = std::hypot(xs - mirrorX, double(dy));
    const double arrival = mirrorDistance / cellsPerStep;
    double reflected = 0, direct = 0;
    for (int n = 1; n < arrival + 60; ++n) {
        advanceAcousticField(atEdge, scene, 1, nullptr);
        advanceAcousticField(inRoom, scene, 1, nullptr);
        if (n < arrival - 40) continue;
        const double diff = acousticPressure(atEdge, xs, yr) - acousticPressure(inRoom, xs + shift, yr);
        // The ear at the mirror distance, in the room's run, in the mirror path's direction.
        const double same = acousticPressureAt(inRoom, xs + shift + (xs - mirrorX), yr);
        reflected += diff * diff;
        direct += same * same;
    }
    return 10 * std::log10(reflected / direct);
}

TEST(AcousticWaves, TheOpenEdgesReflectLessThanMinus30Db) {
    for (double theta : {0.0, 30.0, 60.0}) {
        const double db = edgeReflectionDb(theta);
        EXPECT_LT(db, -30.0) << theta << " degrees";
        RecordProperty(("reflection_db_" + std::to_string(static_cast<int>(theta))).c_str(), std::to_string(db));
        std::printf("edge reflection at %.0f degrees: %.1f dB\n", theta, db);
    }
}

}  // namespace
}  // namespace varn
