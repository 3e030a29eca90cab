/*
 * Decides on rebuilds by comparing generation stamps alone; debug builds first compare the cells
 * with the one copy a GridCache keeps for its parts.
 */
#include "sim/grid_cache.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varn {

namespace {

#ifndef NDEBUG
bool sameCell(const WallCell& a, const WallCell& b) {
    // Thickness is compared by its bits, so an unchanged NaN still matches, while 0.0 and -0.0
    // differ.
    return a.isWall == b.isWall && a.material == b.material &&
           std::memcmp(&a.thickness, &b.thickness, sizeof(double)) == 0;
}

void checkUnchanged(GridCache& cache, const WallGrid& grid) {
    // A new size also retakes the copy, which keeps the indexing below in range.
    if (cache.seenGeneration != grid.generation || cache.seen.size() != grid.size()) {
        cache.seen.assign(grid.begin(), grid.end());
        cache.seenGeneration = grid.generation;
        return;
    }
    for (std::size_t i = 0; i < grid.size(); ++i) {
        if (!sameCell(cache.seen[i], grid[i])) {
            std::fprintf(stderr, "wall cell %zu changed without moving the grid's generation on\n", i);
            std::abort();
        }
    }
}
#endif

}  // namespace

bool gridChanged([[maybe_unused]] GridCache& cache, std::uint64_t builtFor, const WallGrid& grid) {
#ifndef NDEBUG
    checkUnchanged(cache, grid);
#endif
    return builtFor != grid.generation;
}

}  // namespace varn
