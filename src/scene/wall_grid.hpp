#pragma once
// The static half of the scene: one WallCell per grid cell.

#include <vector>

#include "scene/materials.hpp"
#include "scene/shared.hpp"

namespace varn {

struct WallCell {
    bool isWall = false;
    MaterialId material = 2;  // kept when the cell is erased
    double thickness = 0.2;
};

inline constexpr WallCell emptyCell{false, 2, 0.2};

// kCellCount cells, row-major; its size never changes after construction.
using WallGrid = std::vector<WallCell>;

void fillEmpty(WallGrid& grid);
// Both ignore cells outside the grid, negative coordinates included.
void paintWallCell(WallGrid& grid, int x, int y, MaterialId material, double thickness);
void eraseWallCell(WallGrid& grid, int x, int y);

}  // namespace varn
