#include "sim/field_step.hpp"

#include <algorithm>

#include "audio/snapshot.hpp"
#include "scene/materials.hpp"
#include "scene/shared.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace varn {

namespace {

constexpr double kAirImpedance = 413.0;
constexpr double kFieldLimit = 3.0;
constexpr int kBorderWidth = 10;

bool isInterior(int x, int y) {
    return x >= 1 && x <= kGridWidth - 2 && y >= 1 && y <= kGridHeight - 2;
}

// A wall cell keeps most of what it holds and lets the rest die away; how much
// it keeps follows the impedance mismatch with air.
double reflectionCoefficient(const WallCell& cell) {
    const double z = materialRow(cell.material).impedance;
    return clamp((z - kAirImpedance) / (z + kAirImpedance), 0.08, 0.92);
}

// Linear from 0.55 at the edge to 0.937 nine cells in; 1 (untouched) from ten cells in.
double borderFactor(int d) {
    return 0.55 + 0.43 * (1.0 - static_cast<double>(kBorderWidth - d) / kBorderWidth);
}

}  // namespace

StepCoefficients stepCoefficients(double temperatureC, double humidity, double speedBoost,
                                  double dt) {
    StepCoefficients co{};
    // 12.5 cells per second at 343 m/s.
    co.speedFactor = speedOfSound(temperatureC, humidity) / 343.0 * 12.5;
    co.boostFactor = 1.0 + clamp(speedBoost / 35.0, 0.0, 0.18);
    const double courant = co.speedFactor * co.boostFactor * dt;
    // Capped below the stability limit of the five-point stencil.
    co.waveCoefficient = clamp(courant * courant, 0.0, 0.22);
    co.airDamping =
        (1.0 - humidity) * 0.0038 + 0.0012 + std::max(0.0, (temperatureC - 22.0) * 0.0002);
    return co;
}

double wallCoupling(const Lab& lab, int x, int y) {
    const WallGrid& grid = lab.grid;
    if (grid[cellIndex(x, y)].isWall) return 0.0;
    const PressureField& current = lab.field.current;

    struct Offset {
        int dx;
        int dy;
    };
    // Left, right, up, down: the order fixes the rounding of the sum.
    constexpr Offset neighbours[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

    double sum = 0.0;
    for (const Offset& o : neighbours) {
        const int nx = x + o.dx;
        const int ny = y + o.dy;
        // Border walls never leak: the border is the absorbing layer, not part of the room.
        if (!isInterior(nx, ny)) continue;
        const int n = cellIndex(nx, ny);
        const WallCell& wall = grid[n];
        if (!wall.isWall) continue;
        const double factor = clamp((1.0 - 0.12 * wall.thickness) *
                                        materialRow(wall.material).transmission,
                                    0.01, 0.95);
        sum += factor * current[n] * 0.06;
    }
    return sum;
}

void advanceField(Lab& lab, double dt) {
    const Atmosphere& air = lab.atmosphere;
    const StepCoefficients co = stepCoefficients(air.temperatureC, air.humidity, air.speedBoost, dt);
    const double k = co.waveCoefficient;
    const double l = co.airDamping;

    const WallGrid& grid = lab.grid;
    const PressureField& current = lab.field.current;
    const PressureField& previous = lab.field.previous;
    PressureField& next = lab.field.next;

    // Interior update: damped wave equation in air, local decay in walls.
    for (int y = 1; y <= kGridHeight - 2; ++y) {
        for (int x = 1; x <= kGridWidth - 2; ++x) {
            const int j = cellIndex(x, y);
            const double p = current[j];
            const double q = previous[j];
            const WallCell& cell = grid[j];
            double t;
            if (!cell.isWall) {
                t = (current[j - 1] + current[j + 1] + current[j - kGridWidth] +
                     current[j + kGridWidth] - 4.0 * p) *
                        k +
                    ((2.0 - l) * p - (1.0 - l) * q) + wallCoupling(lab, x, y);
            } else {
                const double r = reflectionCoefficient(cell);
                t = (1.0 - r) * q * 0.35 + r * p;
            }
            next[j] = clamp(t, -kFieldLimit, kFieldLimit);
        }
    }

    // Absorbing border, over every cell including the outermost ring.
    for (int y = 0; y < kGridHeight; ++y) {
        for (int x = 0; x < kGridWidth; ++x) {
            const int d = std::min({x, y, kGridWidth - 1 - x, kGridHeight - 1 - y});
            if (d < kBorderWidth) next[cellIndex(x, y)] *= borderFactor(d);
        }
    }

    // After the clamp and the border, so a source's own push is never cut off.
    driveSources(lab, dt);

    lab.field.rotate();
}

void stepField(Lab& lab, AudioEngine& audio, double dt, double volume) {
    advanceField(lab, dt);
    publishAudioSnapshot(lab, audio, volume);
}

}  // namespace varn
