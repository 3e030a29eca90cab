#include "audio/gains.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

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
    walls.airEdge.resize(kCellCount);
    for (int y = 0; y < kGridHeight; ++y) {
        for (int x = 0; x < kGridWidth; ++x) {
            const int i = cellIndex(x, y);
            const WallCell& cell = grid[static_cast<std::size_t>(i)];
            // Air passes everything: multiplying by exactly 1 leaves the
            // product as it was, so air needs no test in the line walk.
            walls.pass[i] = cell.isWall ? wallPass(cell) : 1.0;
            walls.airEdge[i] = cell.isWall && touchesAir(grid, x, y) ? 1 : 0;
        }
    }
}

}  // namespace

void refreshWallPassMap(WallPassMap& walls, const WallGrid& grid) {
    if (needsRebuild(walls.stamp, grid)) buildWallPassMap(walls, grid);
}

double lineTransmission(const WallPassMap& walls, double ax, double ay, double bx, double by) {
    const double len = std::hypot(bx - ax, by - ay);
    // No two grid points are more than about 223 cells apart; the clamp only
    // keeps the conversion defined for positions off the grid.
    int n = static_cast<int>(clamp(std::trunc(len), 0.0, 1.0e6));
    if (n < 1) n = 1;

    const double* pass = walls.pass.data();
    const std::uint8_t* airEdge = walls.airEdge.data();
    double T = 1.0;
    int border = 0;
    for (int i = 0; i <= n; ++i) {
        // Points are neither merged nor snapped: a coordinate that should be
        // whole can land just below it and sample the previous cell, and two
        // points in one cell attenuate twice; the gains equivalence test
        // pins that sampling.
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double px = t * (bx - ax);
        const double x = px + ax;
        const double py = t * (by - ay);
        const double y = py + ay;
        const int c = cellIndex(truncClamp(x, 0, kGridWidth - 1), truncClamp(y, 0, kGridHeight - 1));
        T = T * pass[c];
        border = border + airEdge[c];
    }

    // Walls that border air give back part of what they block: 2.2 % per
    // such sample, at most 28 %.
    const double leak = clamp(border * 0.022, 0.0, 0.28);
    const double result = (1.0 - T) * leak + T;
    return clamp(result, 0.001, 1.0);
}

double lineTransmission(const WallGrid& grid, double ax, double ay, double bx, double by) {
    WallPassMap walls;
    buildWallPassMap(walls, grid);
    return lineTransmission(walls, ax, ay, bx, by);
}

void computeSourceGains(AudioSnapshot& snapshot, const WallGrid& grid) {
    WallPassMap walls;
    buildWallPassMap(walls, grid);
    computeSourceGains(snapshot, walls);
}

void computeSourceGains(AudioSnapshot& snapshot, const WallPassMap& walls) {
    const std::size_t count = snapshot.sources.size();
    snapshot.gains.resize(count);
    if (count == 0) return;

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

        const double occ = lineTransmission(walls, src.x, src.y, rx, ry);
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

}  // namespace varn
