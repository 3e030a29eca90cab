#include "scene/wall_grid.hpp"

#include <algorithm>

namespace varn {

namespace {

// Compared as unsigned, so a negative coordinate wraps to a huge value and is
// rejected by the same test as one past the far edge.
bool insideGrid(int x, int y) {
    return static_cast<unsigned>(x) < static_cast<unsigned>(kGridWidth) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(kGridHeight);
}

}  // namespace

void fillEmpty(WallGrid& grid) {
    // Rewrites in place; only a grid of the wrong size (never after start-up) is resized.
    grid.resize(kCellCount);
    std::fill(grid.begin(), grid.end(), emptyCell);
    ++grid.generation;
}

void paintWallCell(WallGrid& grid, int x, int y, MaterialId material, double thickness) {
    if (!insideGrid(x, y)) return;
    ++grid.generation;
    WallCell& cell = grid[cellIndex(x, y)];
    cell.isWall = true;
    cell.material = material;
    cell.thickness = thickness;
}

void paintWallRect(WallGrid& grid, int x0, int x1, int y0, int y1, MaterialId material,
                   double thickness) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) paintWallCell(grid, x, y, material, thickness);
    }
}

void eraseWallCell(WallGrid& grid, int x, int y) {
    if (!insideGrid(x, y)) return;
    ++grid.generation;
    WallCell& cell = grid[cellIndex(x, y)];
    cell.isWall = false;
    // The material stays, so a context-menu edit or repaint can still see what it was.
    cell.thickness = emptyCell.thickness;
}

WallCell& editWallCell(WallGrid& grid, int x, int y) {
    ++grid.generation;
    return grid[cellIndex(x, y)];
}

}  // namespace varn
