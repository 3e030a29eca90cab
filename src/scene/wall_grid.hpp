#pragma once
// The static half of the scene: one WallCell per grid cell.

#include <cstdint>
#include <utility>
#include <vector>

#include "scene/materials.hpp"
#include "base/grid.hpp"

namespace varn {

struct WallCell {
    bool isWall = false;
    MaterialId material = kWood;  // kept when the cell is erased
    double thickness = 0.2;
};

inline constexpr WallCell emptyCell{false, kWood, 0.2};

// kCellCount cells, row-major; its size never changes after construction.
//
// `generation` moves on with every change made through the functions below
// and with every assignment of a whole grid. What the tick derives from the
// walls alone (the step's wall and leak cells, the gains' pass factors, the
// wall pixels) is kept until it moves on, so code that changes a cell must go
// through them: writing `grid[i]` directly would leave that data stale.
struct WallGrid : std::vector<WallCell> {
    using std::vector<WallCell>::vector;
    WallGrid() = default;
    WallGrid(const WallGrid&) = default;
    WallGrid(WallGrid&&) = default;
    WallGrid& operator=(const WallGrid& other) {
        std::vector<WallCell>::operator=(other);
        ++generation;
        return *this;
    }
    WallGrid& operator=(WallGrid&& other) {
        std::vector<WallCell>::operator=(std::move(other));
        ++generation;
        return *this;
    }

    std::uint64_t generation = 0;
};

void fillEmpty(WallGrid& grid);
// Both ignore cells outside the grid, negative coordinates included.
void paintWallCell(WallGrid& grid, int x, int y, MaterialId material, double thickness);
void eraseWallCell(WallGrid& grid, int x, int y);
// Every cell of the rectangle x0..x1 by y0..y1, both ends included.
void paintWallRect(WallGrid& grid, int x0, int x1, int y0, int y1, MaterialId material,
                   double thickness);
// The cell (x, y), which must lie inside the grid, for an edit of single
// fields (the context menu's); counts as a change of the grid.
WallCell& editWallCell(WallGrid& grid, int x, int y);

}  // namespace varn
