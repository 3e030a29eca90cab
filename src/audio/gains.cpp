#include "audio/gains.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/simd_vectors.hpp"
#include "base/simd_level.hpp"
#include "base/clamp.hpp"

// See simd_vectors.hpp: the four-lane helpers are only ever inlined into AVX2 code.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace varn {

namespace {

bool isWallAt(const WallGrid& grid, int x, int y) {
    return grid[static_cast<std::size_t>(cellIndex(x, y))].isWall;
}

// A wall cell with at least one in-grid neighbour of air.
bool touchesAir(const WallGrid& grid, int x, int y) {
    return (x > 0 && !isWallAt(grid, x - 1, y)) ||
           (x < kGridWidth - 1 && !isWallAt(grid, x + 1, y)) ||
           (y > 0 && !isWallAt(grid, x, y - 1)) ||
           (y < kGridHeight - 1 && !isWallAt(grid, x, y + 1));
}

// What one sample point in a wall cell lets through.
double wallPass(const WallCell& cell) {
    const double th = clamp(cell.thickness, 0.05, 3.0);
    const double loss =
        clamp((1.0 - materialRow(cell.material).transmission) * (th * 0.28 + 0.35), 0.02, 0.995);
    return 1.0 - loss;
}

void buildWallPassMap(WallPassMap& walls, const WallGrid& grid) {
    walls.pass.resize(kCellCount);
    for (int y = 0; y < kGridHeight; ++y) {
        for (int x = 0; x < kGridWidth; ++x) {
            const int i = cellIndex(x, y);
            const WallCell& cell = grid[static_cast<std::size_t>(i)];
            // A wall passes at most 0.98, so only air holds exactly 1: the
            // line walk multiplies by what is not 1, and T · 1 == T anyway.
            double pass = 1.0;
            if (cell.isWall) pass = touchesAir(grid, x, y) ? -wallPass(cell) : wallPass(cell);
            walls.pass[i] = pass;
        }
    }
}

// Sample points whose cells are found in one go; a line within the grid has
// at most about 224.
constexpr int kPointBatch = 256;

// t = i / n for every point i of every line of n ≤ kTabledSteps steps (all
// lines within the grid), made once by the very division the walk would do,
// so that it only loads them. Padded for a last vector past the last row.
constexpr int kTabledSteps = 256;

const double* sampleFractions(int n) {
    static const std::vector<double> table = [] {
        std::vector<double> t;
        for (int steps = 1; steps <= kTabledSteps; ++steps) {
            for (int i = 0; i <= steps; ++i) t.push_back(static_cast<double>(i) / static_cast<double>(steps));
        }
        t.resize(t.size() + simd::kLanes<simd::Vec4>, 0.0);
        return t;
    }();
    // Rows for 1 .. n − 1 steps come before, (n − 1)(n + 2) / 2 entries.
    return n <= kTabledSteps ? table.data() + static_cast<std::size_t>(n - 1) * (n + 2) / 2 : nullptr;
}

// The cells of sample points first .. first + count − 1 of a line of n + 1
// points, into `cells` (rounded up to whole vectors). Each lane does what the
// plain walk does for its point: t = i / n by true division (or its result
// from `fractions`, the line's row of them), then x = t · (bx − ax) + ax,
// truncated toward zero and clamped to the grid.
template <typename V>
[[gnu::always_inline]] inline void samplePointCells(int first, int count, int n, const double* fractions, double ax,
                                                    double ay, double bx, double by, std::int32_t* cells) {
    using namespace simd;
    constexpr int kWidth = kLanes<V>;
    const V lane = laneNumbers<V>();
    const double dx = bx - ax;
    const double dy = by - ay;
    const double steps = static_cast<double>(n);
    for (int k = 0; k < count; k += kWidth) {
        V t;
        if (fractions != nullptr) {
            t = load<V>(fractions + first + k);
        } else {
            const V i = lane + static_cast<double>(first + k);  // whole numbers: exact
            t = i / steps;
        }
        const V px = t * dx;
        const V x = px + ax;
        const V py = t * dy;
        const V y = py + ay;
        // Clamping before the truncation gives the same cell for every
        // position truncClamp takes, and keeps a NaN inside the grid too.
        V cx = x >= 0.0 ? x : 0.0;
        cx = cx > kGridWidth - 1.0 ? kGridWidth - 1.0 : cx;
        V cy = y >= 0.0 ? y : 0.0;
        cy = cy > kGridHeight - 1.0 ? kGridHeight - 1.0 : cy;
        // The truncated column and row, and the cell index made of them,
        // are exact in doubles too (SSE2 has no 32-bit multiply).
        const V column = toDouble<V>(truncateToInt(cx));
        const V row = toDouble<V>(truncateToInt(cy));
        const auto cell = truncateToInt(row * kGridWidth + column);
        std::memcpy(cells + k, &cell, sizeof cell);
    }
}

template <typename V>
[[gnu::always_inline]] inline double traceLine(const WallPassMap& walls, double ax, double ay, double bx, double by) {
    const double len = std::hypot(bx - ax, by - ay);
    // No two grid points are more than about 223 cells apart; the clamp only
    // keeps the conversion defined for positions off the grid.
    int n = static_cast<int>(clamp(std::trunc(len), 0.0, 1.0e6));
    if (n < 1) n = 1;

    // Points are neither merged nor snapped: a coordinate that should be
    // whole can land just below it and sample the previous cell, and two
    // points in one cell attenuate twice; the gains equivalence test pins
    // that sampling. Air passes exactly 1, so the product only ever changes
    // at a wall: the walls' passes are multiplied in, in order along the
    // line, and nothing else.
    const double* pass = walls.pass.data();
    const double* fractions = sampleFractions(n);
    alignas(32) std::int32_t cells[kPointBatch];
    double T = 1.0;
    int border = 0;
    for (int first = 0; first <= n; first += kPointBatch) {
        const int count = std::min(kPointBatch, n + 1 - first);
        samplePointCells<V>(first, count, n, fractions, ax, ay, bx, by, cells);
        for (int k = 0; k < count; ++k) {
            const double p = pass[cells[k]];
            if (p != 1.0) {
                T = T * std::fabs(p);
                border = border + (p < 0.0 ? 1 : 0);
            }
        }
    }

    // Walls that border air give back part of what they block: 2.2 % per
    // such sample, at most 28 %.
    const double leak = clamp(border * 0.022, 0.0, 0.28);
    const double result = (1.0 - T) * leak + T;
    return clamp(result, 0.001, 1.0);
}

#if VARN_X86_VECTORS
double traceLineSse2(const WallPassMap& walls, double ax, double ay, double bx, double by) {
    return traceLine<simd::Vec2>(walls, ax, ay, bx, by);
}

[[gnu::target("avx2")]] double traceLineAvx2(const WallPassMap& walls, double ax, double ay, double bx, double by) {
    return traceLine<simd::Vec4>(walls, ax, ay, bx, by);
}
#endif

// A whole cell of the grid the point is on, or −1.
int wholeCell(double x, double y) {
    if (!(x >= 0.0 && x < kGridWidth && y >= 0.0 && y < kGridHeight)) return -1;
    if (x != std::trunc(x) || y != std::trunc(y)) return -1;
    return cellIndex(static_cast<int>(x), static_cast<int>(y));
}

template <typename V>
[[gnu::always_inline]] inline void sourceGains(AudioSnapshot& snapshot, const WallPassMap& walls, TracedLines& lines) {
    const std::size_t count = snapshot.sources.size();
    // Without a listener the first source stands in for it, so the scene
    // stays audible relative to that source.
    double rx = snapshot.sources[0].x;
    double ry = snapshot.sources[0].y;
    if (snapshot.listenerPresent) {
        rx = snapshot.listenerX;
        ry = snapshot.listenerY;
    }
    const double humidity = snapshot.humidity;

    for (std::size_t i = 0; i < count; ++i) {
        const SoundSource& src = snapshot.sources[i];
        const double dx = src.x - rx;
        const double dy = src.y - ry;
        double d = std::hypot(dx, dy);
        if (d < 1.0) d = 1.0;

        // The same two ends give the same line to the bit: trace it once.
        double occ;
        const int cell = wholeCell(src.x, src.y);
        if (cell >= 0 && lines.tracedIn[cell] == lines.call) {
            occ = lines.transmission[cell];
        } else {
            occ = traceLine<V>(walls, src.x, src.y, rx, ry);
            if (cell >= 0) {
                lines.tracedIn[cell] = lines.call;
                lines.transmission[cell] = occ;
            }
        }
        const double khz = src.frequency / 1000.0;
        const double absorption = ((khz * khz) * 0.00035 + 0.0008) + (1.0 - humidity) * 0.0025;
        const double air = std::exp(-absorption * d * 0.65);
        const double spread = 1.0 / (0.004 * (d * d) + 0.07 * d + 1.0);
        const double g = air * (spread * occ) * 1.35;
        // 0.48, not 0.5: at full pan the far ear still keeps 2 % of g.
        const double pan = clamp(dx / 24.0, -1.0, 1.0) * 0.48;
        snapshot.gains[i].left = (0.5 - pan) * g;
        snapshot.gains[i].right = (0.5 + pan) * g;
    }
}

#if VARN_X86_VECTORS
void sourceGainsSse2(AudioSnapshot& snapshot, const WallPassMap& walls, TracedLines& lines) {
    sourceGains<simd::Vec2>(snapshot, walls, lines);
}

[[gnu::target("avx2")]] void sourceGainsAvx2(AudioSnapshot& snapshot, const WallPassMap& walls, TracedLines& lines) {
    sourceGains<simd::Vec4>(snapshot, walls, lines);
}
#endif

}  // namespace

void refreshWallPassMap(WallPassMap& walls, const WallGrid& grid) {
    if (needsRebuild(walls.stamp, grid)) buildWallPassMap(walls, grid);
}

double lineTransmission(const WallPassMap& walls, double ax, double ay, double bx, double by) {
#if VARN_X86_VECTORS
    switch (activeSimdLevel()) {
    case SimdLevel::Avx2: return traceLineAvx2(walls, ax, ay, bx, by);
    case SimdLevel::Sse2: return traceLineSse2(walls, ax, ay, bx, by);
    case SimdLevel::Plain: break;
    }
#endif
    return traceLine<double>(walls, ax, ay, bx, by);
}

void computeSourceGains(AudioSnapshot& snapshot, const WallPassMap& walls, TracedLines& lines) {
    snapshot.gains.resize(snapshot.sources.size());
    if (snapshot.sources.empty()) return;
    if (lines.tracedIn.size() != static_cast<std::size_t>(kCellCount)) {
        lines.tracedIn.assign(kCellCount, 0);
        lines.transmission.resize(kCellCount);
    }
    // A new number for this call marks every line of the last one stale;
    // after 2^32 calls the marks start over.
    lines.call += 1;
    if (lines.call == 0) {
        std::fill(lines.tracedIn.begin(), lines.tracedIn.end(), 0u);
        lines.call = 1;
    }
#if VARN_X86_VECTORS
    switch (activeSimdLevel()) {
    case SimdLevel::Avx2: return sourceGainsAvx2(snapshot, walls, lines);
    case SimdLevel::Sse2: return sourceGainsSse2(snapshot, walls, lines);
    case SimdLevel::Plain: break;
    }
#endif
    sourceGains<double>(snapshot, walls, lines);
}

}  // namespace varn
