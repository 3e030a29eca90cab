#pragma once
// Sets of wall cells the editing tools act on at once: a straight line
// between two cells and one connected wall.

#include <vector>

#include "base/grid.hpp"
#include "scene/wall_grid.hpp"

namespace varn {

// Every cell of the straight line from `a` to `b`, both ends included, one
// per column of a shallow line (one per row of a steep one), each the
// nearest to the exact line. Neighbours touch at least at a corner, which
// seals the line for waves that pass only between side neighbours. The same
// cells either way round: a tie between two cells goes to the one nearer
// the end with the smaller coordinate along the line.
std::vector<CellCoord> wallLineCells(CellCoord a, CellCoord b);

// The wall cells reachable from `start` through wall cells of its material,
// corners included (so a diagonal line is one wall), as cell indices in
// ascending order. Empty when `start` is outside the grid or no wall.
std::vector<int> connectedWallCells(const WallGrid& grid, CellCoord start);

}  // namespace varn
