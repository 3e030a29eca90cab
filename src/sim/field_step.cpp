#include "sim/field_step.hpp"

#include <algorithm>

// SSE2 is part of every x86-64 processor; the build targets nothing older.
#include <emmintrin.h>

#include "scene/materials.hpp"
#include "scene/shared.hpp"
#include "sim/lab.hpp"
#include "sim/source_drive.hpp"

namespace varn {

namespace {

constexpr double kAirImpedance = 413.0;
constexpr double kFieldLimit = 3.0;
constexpr int kBorderWidth = 10;
constexpr int kLastColumn = kGridWidth - 1;
constexpr int kLastRow = kGridHeight - 1;

bool isInterior(int x, int y) {
    return x >= 1 && x <= kGridWidth - 2 && y >= 1 && y <= kGridHeight - 2;
}

// A wall cell keeps most of what it holds and lets the rest die away; how much
// it keeps follows the impedance mismatch with air.
double reflectionCoefficient(const WallCell& cell) {
    const double z = materialRow(cell.material).impedance;
    return clamp((z - kAirImpedance) / (z + kAirImpedance), 0.08, 0.92);
}

// How much of a wall's pressure reaches the air beside it: thin walls of a
// transmissive material leak most.
double couplingFactor(const WallCell& wall) {
    return clamp((1.0 - 0.12 * wall.thickness) * materialRow(wall.material).transmission, 0.01,
                 0.95);
}

// Linear from 0.55 at the edge to 0.937 nine cells in; 1 (untouched) from ten cells in.
double borderFactor(int d) {
    return 0.55 + 0.43 * (1.0 - static_cast<double>(kBorderWidth - d) / kBorderWidth);
}

struct Offset {
    int dx;
    int dy;
};
// Left, right, up, down: the order fixes the rounding of the leak sum.
constexpr Offset kNeighbours[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

// The interior cells that the plain air formula does not cover, from the grid
// as it is now. Runs only when the walls have changed.
void refreshStepCells(StepCells& cells, const WallGrid& grid) {
    if (!needsRebuild(cells.stamp, grid)) return;
    cells.walls.clear();
    cells.leaky.clear();
    for (int y = 1; y <= kGridHeight - 2; ++y) {
        for (int x = 1; x <= kGridWidth - 2; ++x) {
            const int j = cellIndex(x, y);
            const WallCell& cell = grid[j];
            if (cell.isWall) {
                const double r = reflectionCoefficient(cell);
                cells.walls.push_back({j, 1.0 - r, r});
                continue;
            }
            LeakyAir air{j, 0, {}, {}};
            for (const Offset& o : kNeighbours) {
                const int nx = x + o.dx;
                const int ny = y + o.dy;
                // Border walls never leak: the border is the absorbing layer, not part of the room.
                if (!isInterior(nx, ny)) continue;
                const int n = cellIndex(nx, ny);
                if (!grid[n].isWall) continue;
                air.wall[air.count] = n;
                air.factor[air.count] = couplingFactor(grid[n]);
                ++air.count;
            }
            if (air.count > 0) cells.leaky.push_back(air);
        }
    }
}

// The damped wave equation for one interior row, as if every cell were air
// with no wall beside it: no branch, no look at the grid. The + 0.0 is the
// empty leak sum, kept so that a -0.0 comes out as +0.0 exactly as it does
// for an air cell with no wall beside it.
// Two cells at a time with the same operations in the same order. clamp(t,
// -3, 3) becomes min(3, t) then max(-3, ·): the processor's min and max
// return their second operand when the first comparison fails, so a NaN
// passes through unchanged exactly as through clamp.
void updateAirRow(const double* current, const double* previous, double* next, int y, double k,
                  double keepP, double keepQ) {
    const __m128d vk = _mm_set1_pd(k);
    const __m128d vKeepP = _mm_set1_pd(keepP);
    const __m128d vKeepQ = _mm_set1_pd(keepQ);
    const __m128d four = _mm_set1_pd(4.0);
    const __m128d zero = _mm_set1_pd(0.0);
    const __m128d upper = _mm_set1_pd(kFieldLimit);
    const __m128d lower = _mm_set1_pd(-kFieldLimit);
    const int row = cellIndex(0, y);
    // 190 interior columns: 95 pairs, none left over.
    static_assert((kGridWidth - 2) % 2 == 0);
    for (int x = 1; x <= kGridWidth - 2; x += 2) {
        const int j = row + x;
        const __m128d p = _mm_loadu_pd(current + j);
        __m128d sum = _mm_add_pd(_mm_loadu_pd(current + j - 1), _mm_loadu_pd(current + j + 1));
        sum = _mm_add_pd(sum, _mm_loadu_pd(current + j - kGridWidth));
        sum = _mm_add_pd(sum, _mm_loadu_pd(current + j + kGridWidth));
        sum = _mm_sub_pd(sum, _mm_mul_pd(four, p));
        const __m128d decay =
            _mm_sub_pd(_mm_mul_pd(vKeepP, p), _mm_mul_pd(vKeepQ, _mm_loadu_pd(previous + j)));
        const __m128d t = _mm_add_pd(_mm_add_pd(_mm_mul_pd(sum, vk), decay), zero);
        _mm_storeu_pd(next + j, _mm_max_pd(lower, _mm_min_pd(upper, t)));
    }
}

// Multiplies cells x0..x1 of row `row` by one factor.
void scaleSpan(double* next, int row, int x0, int x1, double factor) {
    for (int x = x0; x <= x1; ++x) next[cellIndex(x, row)] *= factor;
}

// Each cell of the ten-cell ring is multiplied by the factor of its distance
// d = min(x, y, 191 − x, 115 − y) to the nearest edge.
void absorbAtBorder(double* next) {
    double factor[kBorderWidth];
    for (int d = 0; d < kBorderWidth; ++d) factor[d] = borderFactor(d);
    for (int band = 0; band < kBorderWidth; ++band) {
        // Row `band` from the top and from the bottom: d = band except within
        // `band` cells of the left or right edge, where the column is nearer.
        for (const int row : {band, kLastRow - band}) {
            for (int x = 0; x < band; ++x) {
                next[cellIndex(x, row)] *= factor[x];
                next[cellIndex(kLastColumn - x, row)] *= factor[x];
            }
            scaleSpan(next, row, band, kLastColumn - band, factor[band]);
        }
    }
    for (int row = kBorderWidth; row <= kLastRow - kBorderWidth; ++row) {
        for (int x = 0; x < kBorderWidth; ++x) {
            next[cellIndex(x, row)] *= factor[x];
            next[cellIndex(kLastColumn - x, row)] *= factor[x];
        }
    }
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

void advanceField(Lab& lab, double dt, SourceDrive drive) {
    const Atmosphere& air = lab.scene.atmosphere;
    const StepCoefficients co = stepCoefficients(air.temperatureC, air.humidity, air.speedBoost, dt);
    const double k = co.waveCoefficient;
    const double l = co.airDamping;
    const double keepP = 2.0 - l;
    const double keepQ = 1.0 - l;

    refreshStepCells(lab.stepCells, lab.scene.grid);
    const StepCells& cells = lab.stepCells;
    const double* current = lab.field.current.data();
    const double* previous = lab.field.previous.data();
    double* next = lab.field.next.data();

    // Every interior cell as air first; each new value depends only on
    // current and previous, so the walls and the air beside them can be
    // written over afterwards with their own formulas.
    for (int y = 1; y <= kGridHeight - 2; ++y) updateAirRow(current, previous, next, y, k, keepP, keepQ);

    for (const WallDecay& w : cells.walls) {
        // Neither the neighbours nor the thickness: a wall only decays what it holds.
        const double t = w.fade * previous[w.index] * 0.35 + w.keep * current[w.index];
        next[w.index] = clamp(t, -kFieldLimit, kFieldLimit);
    }
    for (const LeakyAir& a : cells.leaky) {
        const int j = a.index;
        const double p = current[j];
        double leak = 0.0;
        for (int n = 0; n < a.count; ++n) leak += a.factor[n] * current[a.wall[n]] * 0.06;
        const double t = (current[j - 1] + current[j + 1] + current[j - kGridWidth] +
                          current[j + kGridWidth] - 4.0 * p) *
                             k +
                         (keepP * p - keepQ * previous[j]) + leak;
        next[j] = clamp(t, -kFieldLimit, kFieldLimit);
    }

    // Absorbing border: only the ten-cell ring, the outermost cells included.
    absorbAtBorder(next);

    // After the clamp and the border, so a source's own push is never cut off.
    driveSources(lab, dt, drive);

    lab.field.rotate();
}

}  // namespace varn
