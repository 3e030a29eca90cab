/*
 * Decides by comparing generation numbers whether derived data is stale, and in debug builds
 * compares the cells themselves first.
 */
#include "scene/grid_stamp.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varn {

namespace {

#ifndef NDEBUG
// Thickness is compared bit by bit, so a NaN equals itself and 0.0 differs from -0.0.
bool sameCell(const WallCell& a, const WallCell& b) {
    return a.isWall == b.isWall && a.material == b.material &&
           std::memcmp(&a.thickness, &b.thickness, sizeof(double)) == 0;
}

void checkUnchanged(GridStamp& stamp, const WallGrid& grid) {
    // A new generation or size takes a fresh copy, so the loop below compares grids of equal
    // length.
    if (stamp.seenGeneration != grid.generation || stamp.seen.size() != grid.size()) {
        stamp.seen.assign(grid.begin(), grid.end());
        stamp.seenGeneration = grid.generation;
        return;
    }
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (!sameCell(stamp.seen[i], grid[i])) {
            std::fprintf(stderr, "wall cell %zu changed without moving the grid's generation on\n", i);
            std::abort();
        }
    }
}
#endif

}  // namespace

bool needsRebuild(GridStamp& stamp, const WallGrid& grid) {
#ifndef NDEBUG
    checkUnchanged(stamp, grid);
#endif
    if (stamp.builtFor == grid.generation) return false;
    // Stamped before the rebuild happens: a second call for the same generation returns false.
    stamp.builtFor = grid.generation;
    return true;
}

}  // namespace varn
