#include "sim/field_step.hpp"

#include <algorithm>
#include <cstdint>

#include "scene/materials.hpp"
#include "base/grid.hpp"
#include "base/clamp.hpp"
#include "scene/speed_of_sound.hpp"
#include "base/simd_level.hpp"
#include "sim/lab.hpp"
#include "sim/source_drive.hpp"

// SSE2 is part of every x86-64 target. The AVX2 loops are compiled for their
// own functions only and run only where the processor has it (see
// base/simd_level.hpp).
#if VARN_X86_VECTORS
#include <immintrin.h>
#endif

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
// as it is now. Runs only when the walls have changed. Both lists come out in
// index order, which the step relies on to take them row by row.
void refreshStepCells(StepCells& cells, const WallGrid& grid) {
    if (!needsRebuild(cells.stamp, grid)) return;
    cells.walls.clear();
    cells.leaky.clear();
    for (int y = 1; y <= kGridHeight - 2; ++y) {
        AirSpan& span = cells.air[static_cast<std::size_t>(y)];
        span = {kGridWidth, 0};
        for (int x = 1; x <= kGridWidth - 2; ++x) {
            const int j = cellIndex(x, y);
            const WallCell& cell = grid[j];
            if (cell.isWall) {
                const double r = reflectionCoefficient(cell);
                const double fade = 1.0 - r;
                // A wall right after one of the same reflection lengthens its run.
                if (!cells.walls.empty()) {
                    WallRun& last = cells.walls.back();
                    if (last.start + last.length == j && last.keep == r && last.fade == fade) {
                        ++last.length;
                        continue;
                    }
                }
                cells.walls.push_back({j, 1, fade, r});
                continue;
            }
            span.from = std::min(span.from, x);
            span.to = x;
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

// The vector loops below do, lane by lane, the same operations in the same
// order as the plain formulas. clamp(t, -3, 3) becomes min(3, t) then
// max(-3, ·): the processor's min and max return their second operand when
// the first comparison fails, so a NaN passes through unchanged exactly as
// through clamp, and so does a -0.0.

struct AirCoefficients {
    double k;
    double keepP;  // 2 − l
    double keepQ;  // 1 − l
};

// The damped wave equation over a row's air span, one cell at a time. The
// walls inside the span are worked out as air too, as the vector paths do,
// and written over with their own formula afterwards.
void updateAirRowPlain(const double* current, const double* previous, double* next, int row,
                       AirSpan span, const double* leak, const AirCoefficients& co) {
    for (int x = span.from; x <= span.to; ++x) {
        const int j = row + x;
        const double p = current[j];
        double sum = current[j - 1] + current[j + 1];
        sum = sum + current[j - kGridWidth];
        sum = sum + current[j + kGridWidth];
        sum = sum - 4.0 * p;
        const double decay = co.keepP * p - co.keepQ * previous[j];
        next[j] = clamp((sum * co.k + decay) + leak[x], -kFieldLimit, kFieldLimit);
    }
}

// Neither the neighbours nor the thickness: a wall only decays what it holds.
double decayWall(double previous, double current, double fade, double keep) {
    return clamp(fade * previous * 0.35 + keep * current, -kFieldLimit, kFieldLimit);
}

void decayWallRunPlain(const double* current, const double* previous, double* next,
                       const WallRun& run) {
    const int end = run.start + run.length;
    for (int j = run.start; j < end; ++j) next[j] = decayWall(previous[j], current[j], run.fade, run.keep);
}

// Cells x0 .. x0 + count − 1 of `row` times their factors.
void scaleCellsPlain(double* row, const double* factor, int x0, int count) {
    for (int x = x0; x < x0 + count; ++x) row[x] = row[x] * factor[x];
}

void scaleRowPlain(double* row, const double* factor) { scaleCellsPlain(row, factor, 0, kGridWidth); }

#if VARN_X86_VECTORS

// Two cells from column x of row `row` (the index of its column 0), as if
// both were air with the leak `leak[x]` from walls beside them: no branch, no
// look at the grid. For air with no wall beside it leak[x] is 0.0, the empty
// leak sum, still added so that a -0.0 comes out as +0.0 exactly as it does
// in the plain formula.
inline void updateAirPair(const double* current, const double* previous, double* next, int row,
                          int x, const double* leak, __m128d vk, __m128d vKeepP, __m128d vKeepQ) {
    const __m128d four = _mm_set1_pd(4.0);
    const __m128d upper = _mm_set1_pd(kFieldLimit);
    const __m128d lower = _mm_set1_pd(-kFieldLimit);
    const int j = row + x;
    const __m128d p = _mm_loadu_pd(current + j);
    __m128d sum = _mm_add_pd(_mm_loadu_pd(current + j - 1), _mm_loadu_pd(current + j + 1));
    sum = _mm_add_pd(sum, _mm_loadu_pd(current + j - kGridWidth));
    sum = _mm_add_pd(sum, _mm_loadu_pd(current + j + kGridWidth));
    sum = _mm_sub_pd(sum, _mm_mul_pd(four, p));
    const __m128d decay =
        _mm_sub_pd(_mm_mul_pd(vKeepP, p), _mm_mul_pd(vKeepQ, _mm_loadu_pd(previous + j)));
    const __m128d t = _mm_add_pd(_mm_add_pd(_mm_mul_pd(sum, vk), decay), _mm_loadu_pd(leak + x));
    _mm_storeu_pd(next + j, _mm_max_pd(lower, _mm_min_pd(upper, t)));
}

// The damped wave equation over a row's air span. The cells on either side
// of the span are walls, which may be worked out as air too, since the walls'
// own formula is written over them afterwards; nothing outside the interior
// is written. The last pair ends on the span's last cell and may work out a
// cell a second time, to the same bits, since nothing it reads is written in
// this pass.
void updateAirRowSse2(const double* current, const double* previous, double* next, int row,
                      AirSpan span, const double* leak, const AirCoefficients& co) {
    const __m128d vk = _mm_set1_pd(co.k);
    const __m128d vKeepP = _mm_set1_pd(co.keepP);
    const __m128d vKeepQ = _mm_set1_pd(co.keepQ);
    const int lastPair = std::clamp(span.to - 1, 1, kGridWidth - 3);
    for (int x = std::min(span.from, lastPair); x < lastPair; x += 2)
        updateAirPair(current, previous, next, row, x, leak, vk, vKeepP, vKeepQ);
    updateAirPair(current, previous, next, row, lastPair, leak, vk, vKeepP, vKeepQ);
}

// Four cells from column x, as updateAirPair does two.
__attribute__((target("avx2"), always_inline)) inline void updateAirQuad(
    const double* current, const double* previous, double* next, int row, int x,
    const double* leak, __m256d vk, __m256d vKeepP, __m256d vKeepQ) {
    const __m256d four = _mm256_set1_pd(4.0);
    const __m256d upper = _mm256_set1_pd(kFieldLimit);
    const __m256d lower = _mm256_set1_pd(-kFieldLimit);
    const int j = row + x;
    __m256d p = _mm256_loadu_pd(current + j);
    // Loaded once into a register: left to itself the compiler loads it
    // again for each of its two products, and loads are what this loop waits on.
    __asm__("" : "+x"(p));
    __m256d sum = _mm256_add_pd(_mm256_loadu_pd(current + j - 1), _mm256_loadu_pd(current + j + 1));
    sum = _mm256_add_pd(sum, _mm256_loadu_pd(current + j - kGridWidth));
    sum = _mm256_add_pd(sum, _mm256_loadu_pd(current + j + kGridWidth));
    sum = _mm256_sub_pd(sum, _mm256_mul_pd(four, p));
    const __m256d decay =
        _mm256_sub_pd(_mm256_mul_pd(vKeepP, p), _mm256_mul_pd(vKeepQ, _mm256_loadu_pd(previous + j)));
    const __m256d t =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(sum, vk), decay), _mm256_loadu_pd(leak + x));
    _mm256_storeu_pd(next + j, _mm256_max_pd(lower, _mm256_min_pd(upper, t)));
}

__attribute__((target("avx2"))) void updateAirRowAvx2(const double* current,
                                                      const double* previous, double* next,
                                                      int row, AirSpan span, const double* leak,
                                                      const AirCoefficients& co) {
    const __m256d vk = _mm256_set1_pd(co.k);
    const __m256d vKeepP = _mm256_set1_pd(co.keepP);
    const __m256d vKeepQ = _mm256_set1_pd(co.keepQ);
    // As updateAirRowSse2, by quads, with one more overlap: after the first
    // quad the others start where next's cells lie on a 32-byte boundary, so
    // that their stores (and, in arrays laid out alike, their loads) split no
    // cache line.
    const int lastQuad = std::clamp(span.to - 3, 1, kGridWidth - 5);
    int x = std::min(span.from, lastQuad);
    updateAirQuad(current, previous, next, row, x, leak, vk, vKeepP, vKeepQ);
    const auto phase = static_cast<int>(reinterpret_cast<std::uintptr_t>(next + row + x + 1) / sizeof(double) % 4);
    for (x += 1 + (4 - phase) % 4; x < lastQuad; x += 4)
        updateAirQuad(current, previous, next, row, x, leak, vk, vKeepP, vKeepQ);
    updateAirQuad(current, previous, next, row, lastQuad, leak, vk, vKeepP, vKeepQ);
}

// Two walls from index j, of one run.
inline void decayWallPair(const double* current, const double* previous, double* next, int j,
                          __m128d fade, __m128d keep) {
    const __m128d share = _mm_set1_pd(0.35);
    const __m128d upper = _mm_set1_pd(kFieldLimit);
    const __m128d lower = _mm_set1_pd(-kFieldLimit);
    const __m128d faded = _mm_mul_pd(_mm_mul_pd(fade, _mm_loadu_pd(previous + j)), share);
    const __m128d t = _mm_add_pd(faded, _mm_mul_pd(keep, _mm_loadu_pd(current + j)));
    _mm_storeu_pd(next + j, _mm_max_pd(lower, _mm_min_pd(upper, t)));
}

void decayWallRunSse2(const double* current, const double* previous, double* next,
                      const WallRun& run) {
    const __m128d fade = _mm_set1_pd(run.fade);
    const __m128d keep = _mm_set1_pd(run.keep);
    const int end = run.start + run.length;
    int j = run.start;
    for (; j + 2 <= end; j += 2) decayWallPair(current, previous, next, j, fade, keep);
    if (j < end) next[j] = decayWall(previous[j], current[j], run.fade, run.keep);
}

__attribute__((target("avx2"))) void decayWallRunAvx2(const double* current,
                                                      const double* previous, double* next,
                                                      const WallRun& run) {
    const __m256d fade = _mm256_set1_pd(run.fade);
    const __m256d keep = _mm256_set1_pd(run.keep);
    const __m256d share = _mm256_set1_pd(0.35);
    const __m256d upper = _mm256_set1_pd(kFieldLimit);
    const __m256d lower = _mm256_set1_pd(-kFieldLimit);
    const int end = run.start + run.length;
    int j = run.start;
    for (; j + 4 <= end; j += 4) {
        const __m256d faded =
            _mm256_mul_pd(_mm256_mul_pd(fade, _mm256_loadu_pd(previous + j)), share);
        const __m256d t = _mm256_add_pd(faded, _mm256_mul_pd(keep, _mm256_loadu_pd(current + j)));
        _mm256_storeu_pd(next + j, _mm256_max_pd(lower, _mm256_min_pd(upper, t)));
    }
    // The last one to three: the walls of a frame's side columns come in threes.
    if (j + 2 <= end) {
        decayWallPair(current, previous, next, j, _mm256_castpd256_pd128(fade), _mm256_castpd256_pd128(keep));
        j += 2;
    }
    if (j < end) next[j] = decayWall(previous[j], current[j], run.fade, run.keep);
}

#endif  // VARN_X86_VECTORS

// The border factor of every cell of a row, for the rows `band` = 0..9 cells
// from the top or bottom edge and, as band 10, for every row further in:
// d = min(x, band, 191 − x), 1 where d is 10 or more.
struct BorderProfiles {
    double factor[kBorderWidth + 1][kGridWidth];

    BorderProfiles() {
        for (int band = 0; band <= kBorderWidth; ++band) {
            for (int x = 0; x < kGridWidth; ++x) {
                const int d = std::min({x, band, kLastColumn - x});
                factor[band][x] = d < kBorderWidth ? borderFactor(d) : 1.0;
            }
        }
    }
};

#if VARN_X86_VECTORS
// Cells x0 .. x0 + count − 1 of `row` times their factors; `count` is even.
void scaleCellsSse2(double* row, const double* factor, int x0, int count) {
    for (int x = x0; x < x0 + count; x += 2)
        _mm_storeu_pd(row + x, _mm_mul_pd(_mm_loadu_pd(row + x), _mm_loadu_pd(factor + x)));
}

void scaleRowSse2(double* row, const double* factor) { scaleCellsSse2(row, factor, 0, kGridWidth); }

__attribute__((target("avx2"))) void scaleRowAvx2(double* row, const double* factor) {
    static_assert(kGridWidth % 4 == 0);
    for (int x = 0; x < kGridWidth; x += 4)
        _mm256_storeu_pd(row + x, _mm256_mul_pd(_mm256_loadu_pd(row + x), _mm256_loadu_pd(factor + x)));
}

#endif  // VARN_X86_VECTORS

struct RowKernels {
    void (*air)(const double*, const double*, double*, int, AirSpan, const double*,
                const AirCoefficients&);
    void (*walls)(const double*, const double*, double*, const WallRun&);
    void (*scaleRow)(double*, const double*);  // every cell of a row times its factor
    void (*scaleCells)(double*, const double*, int, int);  // an even count of them
};

RowKernels rowKernelsFor(SimdLevel level) {
#if VARN_X86_VECTORS
    if (level == SimdLevel::Avx2) return {updateAirRowAvx2, decayWallRunAvx2, scaleRowAvx2, scaleCellsSse2};
    if (level == SimdLevel::Sse2) return {updateAirRowSse2, decayWallRunSse2, scaleRowSse2, scaleCellsSse2};
#else
    (void)level;
#endif
    return {updateAirRowPlain, decayWallRunPlain, scaleRowPlain, scaleCellsPlain};
}

// Each cell of the ten-cell ring is multiplied by the factor of its distance
// d = min(x, y, 191 − x, 115 − y) to the nearest edge, once; this does row
// y's share, its two end cells included. The cells further in are left alone.
void absorbRowAtBorder(double* next, int y, const BorderProfiles& profiles, const RowKernels& kernels) {
    static_assert(kGridWidth % 2 == 0 && kBorderWidth % 2 == 0);
    double* const row = next + cellIndex(0, y);
    const int band = std::min({y, kLastRow - y, kBorderWidth});
    const double* const factor = profiles.factor[band];
    if (band < kBorderWidth) {
        kernels.scaleRow(row, factor);
    } else {
        kernels.scaleCells(row, factor, 0, kBorderWidth);
        kernels.scaleCells(row, factor, kGridWidth - kBorderWidth, kBorderWidth);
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
    const double l = co.airDamping;
    const AirCoefficients airCo{co.waveCoefficient, 2.0 - l, 1.0 - l};
    static const BorderProfiles profiles;

    refreshStepCells(lab.stepCells, lab.scene.grid);
    const StepCells& cells = lab.stepCells;
    const double* current = lab.field.current.data();
    const double* previous = lab.field.previous.data();
    double* next = lab.field.next.data();
    const RowKernels kernels = rowKernelsFor(activeSimdLevel());

    // One row at a time, each finished while it is still in the cache. Every
    // new value depends only on current and previous, so each interior cell
    // can first be worked out as air and the walls then written over with
    // their own formula; the absorbing border follows the clamp. The
    // outermost rows and columns are never updated, only absorbed.
    const WallRun* wall = cells.walls.data();
    const WallRun* const wallsEnd = wall + cells.walls.size();
    const LeakyAir* leaky = cells.leaky.data();
    const LeakyAir* const leakyEnd = leaky + cells.leaky.size();
    // What each air cell of the row takes from the walls beside it: 0.0 but
    // for the row's leaky cells, and back to 0.0 after the row.
    double leak[kGridWidth] = {};
    absorbRowAtBorder(next, 0, profiles, kernels);
    for (int y = 1; y <= kGridHeight - 2; ++y) {
        const int row = cellIndex(0, y);
        const int rowEnd = row + kGridWidth;
        const LeakyAir* const rowLeaky = leaky;
        for (; leaky != leakyEnd && leaky->index < rowEnd; ++leaky) {
            double sum = 0.0;
            for (int n = 0; n < leaky->count; ++n) sum += leaky->factor[n] * current[leaky->wall[n]] * 0.06;
            leak[leaky->index - row] = sum;
        }
        const AirSpan span = cells.air[static_cast<std::size_t>(y)];
        if (span.from <= span.to) kernels.air(current, previous, next, row, span, leak, airCo);
        for (const LeakyAir* a = rowLeaky; a != leaky; ++a) leak[a->index - row] = 0.0;
        for (; wall != wallsEnd && wall->start < rowEnd; ++wall) kernels.walls(current, previous, next, *wall);
        absorbRowAtBorder(next, y, profiles, kernels);
    }
    absorbRowAtBorder(next, kLastRow, profiles, kernels);

    // After the clamp and the border, so a source's own push is never cut off.
    driveSources(lab, dt, drive);

    lab.field.rotate();
}

}  // namespace varn
