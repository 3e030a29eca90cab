/*
 * Checks the wall grid's edge behaviour: material ids are clamped, a fill reaches every cell, and
 * painting or erasing outside the grid is ignored. Each test builds its own grid, so none depends
 * on another's order. Starting contents differ from what a stray or missed write would leave.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "scene/wall_grid.hpp"

namespace varn {
namespace {

bool sameCell(const WallCell& a, const WallCell& b) {
    // Exact comparison of doubles works here because thicknesses are stored and read back, not
    // computed.
    return a.isWall == b.isWall && a.material == b.material && a.thickness == b.thickness;
}

// Also true for a grid with no cells, so callers that need a full grid check its size separately.
bool allEmpty(const WallGrid& grid) {
    for (const WallCell& c : grid) {
        if (!sameCell(c, emptyCell)) return false;
    }
    return true;
}

TEST(MaterialTable, OutOfRangeIdsPickTheNearestRow) {
    // Comparing addresses proves which row was picked, even if two rows held equal values.
    EXPECT_EQ(&materialRow(7), &MaterialTable[2]);
    EXPECT_EQ(&materialRow(-4), &MaterialTable[0]);
    EXPECT_EQ(&materialRow(1), &MaterialTable[1]);
}

TEST(WallGrid, FillEmptyRewritesEveryCell) {
    WallGrid grid(kCellCount, WallCell{true, 0, 1.0});
    fillEmpty(grid);
    EXPECT_EQ(grid.size(), static_cast<std::size_t>(kCellCount));
    EXPECT_TRUE(allEmpty(grid));
}

TEST(WallGrid, PaintAndEraseReachTheFarCorner) {
    WallGrid grid(kCellCount, emptyCell);
    paintWallCell(grid, 191, 115, 1, 0.7);
    // A reference, so the checks after the erase see the updated cell; it relies on neither call
    // reallocating the grid.
    const WallCell& corner = grid[kCellCount - 1];
    EXPECT_TRUE(corner.isWall);
    EXPECT_EQ(corner.material, 1);
    EXPECT_EQ(corner.thickness, 0.7);

    eraseWallCell(grid, 191, 115);
    // Erasing keeps the material and restores the empty thickness.
    EXPECT_FALSE(corner.isWall);
    EXPECT_EQ(corner.material, 1);
    EXPECT_EQ(corner.thickness, 0.2);
}

TEST(WallGrid, EraseOnAnEmptyCellOnlyResetsItsThickness) {
    WallGrid grid(kCellCount, emptyCell);
    grid[cellIndex(5, 5)] = WallCell{false, 0, 1.7};
    eraseWallCell(grid, 5, 5);
    EXPECT_TRUE(sameCell(grid[cellIndex(5, 5)], WallCell{false, 0, 0.2}));
}

TEST(WallGrid, CoordinatesOutsideTheGridChangeNothing) {
    // 192 and 116 are the first column and row past the far corner (191, 115).
    const int outside[][2] = {{192, 0}, {0, 116}, {-1, 5}, {5, -1}, {-1, -1},
                              {-192, 0}, {1000, 1000}, {INT32_MIN, 3}};
    WallGrid grid(kCellCount, emptyCell);
    for (const auto& xy : outside) paintWallCell(grid, xy[0], xy[1], 0, 1.0);
    EXPECT_TRUE(allEmpty(grid));

    // Erasing outside must not touch the edge cells a wrapped index would hit.
    WallGrid painted(kCellCount, WallCell{true, 1, 0.9});
    for (const auto& xy : outside) eraseWallCell(painted, xy[0], xy[1]);
    for (const WallCell& c : painted) ASSERT_TRUE(sameCell(c, WallCell{true, 1, 0.9}));
}

}  // namespace
}  // namespace varn
