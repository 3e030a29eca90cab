#include "app/wall_shapes.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace varn {

namespace {

bool insideGrid(CellCoord c) {
    return c.x >= 0 && c.x < kGridWidth && c.y >= 0 && c.y < kGridHeight;
}

}  // namespace

std::vector<CellCoord> wallLineCells(CellCoord a, CellCoord b) {
    const bool steep = std::abs(b.y - a.y) > std::abs(b.x - a.x);
    // Walked along its longer axis in the increasing direction, so a line
    // drawn backwards lands on the same cells.
    auto major = [steep](CellCoord c) { return steep ? c.y : c.x; };
    auto minor = [steep](CellCoord c) { return steep ? c.x : c.y; };
    if (major(b) < major(a)) std::swap(a, b);
    const int length = major(b) - major(a);
    const int rise = std::abs(minor(b) - minor(a));
    const int stepMinor = minor(b) < minor(a) ? -1 : 1;

    std::vector<CellCoord> cells;
    cells.reserve(static_cast<std::size_t>(length) + 1);
    int m = minor(a);
    // Twice the distance past the current cell's centre, in units of 1/length:
    // the next cell sideways is taken once the line is more than halfway to it.
    int error = 0;
    for (int i = 0; i <= length; ++i) {
        const int along = major(a) + i;
        cells.push_back(steep ? CellCoord{m, along} : CellCoord{along, m});
        error += 2 * rise;
        if (error > length) {
            m += stepMinor;
            error -= 2 * length;
        }
    }
    return cells;
}

std::vector<int> connectedWallCells(const WallGrid& grid, CellCoord start) {
    std::vector<int> found;
    if (!insideGrid(start)) return found;
    const WallCell& first = grid[cellIndex(start.x, start.y)];
    if (!first.isWall) return found;
    const MaterialId material = first.material;

    std::vector<bool> seen(grid.size(), false);
    std::vector<CellCoord> pending{start};
    seen[cellIndex(start.x, start.y)] = true;
    while (!pending.empty()) {
        const CellCoord c = pending.back();
        pending.pop_back();
        found.push_back(cellIndex(c.x, c.y));
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const CellCoord n{c.x + dx, c.y + dy};
                if (!insideGrid(n)) continue;
                const int i = cellIndex(n.x, n.y);
                if (seen[i]) continue;
                const WallCell& cell = grid[i];
                if (!cell.isWall || cell.material != material) continue;
                seen[i] = true;
                pending.push_back(n);
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace varn
