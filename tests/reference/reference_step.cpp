// The field step and the source drive as first written: every interior cell
// asks the grid what it is, every air cell looks for wall neighbours, and the
// border factor is worked out for all 22272 cells.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "reference/reference.hpp"
#include "scene/materials.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"
#include "base/clamp.hpp"

namespace varn::reference {

namespace {

constexpr double kAirImpedance = 413.0;
constexpr double kFieldLimit = 3.0;
constexpr int kBorderWidth = 10;
constexpr double kTwoPi = 6.283185307179586;

bool isInterior(int x, int y) {
    return x >= 1 && x <= kGridWidth - 2 && y >= 1 && y <= kGridHeight - 2;
}

// An impedance of 1239 gives 826 / 1652 = 0.5. One at or below that of air is raised to 0.08, so
// the coefficient is never zero or negative.
double reflectionCoefficient(const WallCell& cell) {
    const double z = materialRow(cell.material).impedance;
    return clamp((z - kAirImpedance) / (z + kAirImpedance), 0.08, 0.92);
}

// Runs from 0.55 on the outer ring (d = 0) to 0.937 at d = 9, the last distance the caller scales.
double borderFactor(int d) {
    return 0.55 + 0.43 * (1.0 - static_cast<double>(kBorderWidth - d) / kBorderWidth);
}

}  // namespace

double wallCoupling(const Lab& lab, int x, int y) {
    const WallGrid& grid = lab.scene.grid;
    if (grid[cellIndex(x, y)].isWall) return 0.0;
    const PressureField& current = lab.field.current;
    const int offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    double sum = 0.0;
    for (const auto& o : offsets) {
        const int nx = x + o[0];
        const int ny = y + o[1];
        // Walls on the outer ring do not leak inwards, even when they touch an interior air cell.
        if (!isInterior(nx, ny)) continue;
        const int n = cellIndex(nx, ny);
        const WallCell& wall = grid[n];
        if (!wall.isWall) continue;
        // Thickness 1.0 and transmission 0.5 give 0.88 * 0.5 = 0.44, so 0.0264 of that wall cell's
        // current pressure is added. The order of the products matters, as the results are
        // compared bit for bit.
        const double factor =
            clamp((1.0 - 0.12 * wall.thickness) * materialRow(wall.material).transmission, 0.01, 0.95);
        sum += factor * current[n] * 0.06;
    }
    return sum;
}

namespace {

double nextToneSample(const ToneTable& table, SoundSource& source, double dt) {
    // The table plays at its own speed for 440 Hz. The rate stops at 0.25 for 110 Hz and below,
    // and at 3 for 1320 Hz and above.
    const double rate = clamp(source.frequency / 440.0, 0.25, 3.0);
    const auto n = static_cast<std::int64_t>(table.samples.size());
    const double p = source.samplePosition;
    const std::int64_t i0 = static_cast<std::int64_t>(p) % n;
    // The index after the last sample wraps to the first, so a position of n - 0.5 blends those
    // two equally. n must not be zero, which the caller ensures by checking for an empty table.
    const std::int64_t i1 = (i0 + 1) % n;
    const double f = p - std::floor(p);
    const double s = table.samples[i0] * (1.0 - f) + table.samples[i1] * f;
    const double advanced = p + table.toneSampleRate * dt * rate;
    source.samplePosition =
        advanced >= static_cast<double>(n) ? std::fmod(advanced, static_cast<double>(n)) : advanced;
    return s;
}

// Reads the sine before advancing, so a source at phase 0 contributes 0 on its first step.
double nextSineSample(SoundSource& source, double dt) {
    const double s = std::sin(source.phase);
    source.phase = source.phase + source.frequency * kTwoPi * dt;
    if (source.phase > kTwoPi) source.phase -= kTwoPi;
    return s;
}

int drivenCoordinate(double position, int lo, int hi) {
    return static_cast<int>(
        clamp(std::trunc(position), static_cast<double>(lo), static_cast<double>(hi)));
}

void plainDriveSources(Lab& lab, double dt) {
    const ToneTable& table = lab.tone;
    const bool useTable = table.toneTableBuilt && !table.samples.empty();
    PressureField& next = lab.field.next;
    for (SoundSource& source : lab.scene.sources) {
        // Kept one cell inside the grid so that all four neighbours written below exist; a source
        // at x = -5 drives column 1.
        const int cx = drivenCoordinate(source.x, 1, kGridWidth - 2);
        const int cy = drivenCoordinate(source.y, 1, kGridHeight - 2);
        // Only the state of the chosen generator moves: samplePosition with a table, phase without
        // one.
        const double s = useTable ? nextToneSample(table, source, dt) : nextSineSample(source, dt);
        const double u = s * source.amplitude * 1.35;
        const double share = 0.35 * u;
        // Adding instead of assigning lets stacked sources sum. This happens after the clamp, so a
        // driven cell may lie beyond ±3 until it is next computed.
        next[cellIndex(cx, cy)] += u;
        next[cellIndex(cx + 1, cy)] += share;
        next[cellIndex(cx - 1, cy)] += share;
        next[cellIndex(cx, cy + 1)] += share;
        next[cellIndex(cx, cy - 1)] += share;
    }
}

}  // namespace

void advanceField(Lab& lab, double dt) {
    const Atmosphere& air = lab.scene.atmosphere;
    const StepCoefficients co = stepCoefficients(air.temperatureC, air.humidity, air.speedBoost, dt);
    const double k = co.waveCoefficient;
    const double l = co.airDamping;

    const WallGrid& grid = lab.scene.grid;
    const PressureField& current = lab.field.current;
    const PressureField& previous = lab.field.previous;
    PressureField& next = lab.field.next;

    // Reads current and previous and writes only next, so the order of the cells does not affect
    // the result. The outer ring is skipped and keeps what next already held until the border pass
    // scales it.
    for (int y = 1; y <= kGridHeight - 2; ++y) {
        for (int x = 1; x <= kGridWidth - 2; ++x) {
            const int j = cellIndex(x, y);
            const double p = current[j];
            const double q = previous[j];
            const WallCell& cell = grid[j];
            double t;
            if (!cell.isWall) {
                // A flat, steady field with no walls nearby stays put: the neighbour sum cancels
                // 4p, and (2 - l)p - (1 - l)q equals p when q = p. The grouping fixes the rounding
                // that the bitwise comparison depends on.
                t = (current[j - 1] + current[j + 1] + current[j - kGridWidth] +
                     current[j + kGridWidth] - 4.0 * p) *
                        k +
                    ((2.0 - l) * p - (1.0 - l) * q) + wallCoupling(lab, x, y);
            } else {
                const double r = reflectionCoefficient(cell);
                // A wall cell ignores its neighbours and blends its own last two values. With r =
                // 0.5 it becomes 0.175q + 0.5p.
                t = (1.0 - r) * q * 0.35 + r * p;
            }
            next[j] = clamp(t, -kFieldLimit, kFieldLimit);
        }
    }

    // Covers air and walls alike, and scales values that are already clamped.
    for (int y = 0; y < kGridHeight; ++y) {
        for (int x = 0; x < kGridWidth; ++x) {
            const int d = std::min({x, y, kGridWidth - 1 - x, kGridHeight - 1 - y});
            if (d < kBorderWidth) next[cellIndex(x, y)] *= borderFactor(d);
        }
    }

    // Runs after the border pass, so a source near the edge is not damped in the step that adds
    // it, and before the rotation, because it writes into next.
    plainDriveSources(lab, dt);
    lab.field.rotate();
}

}  // namespace varn::reference
