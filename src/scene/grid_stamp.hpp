#pragma once
// Data derived from the wall grid alone (the step's wall cells, the gains'
// pass map, the wall pixels) is kept between ticks by its user and rebuilt
// only when the grid's generation has moved on since it was built, so a tick
// over unchanged walls reads short lists and flat arrays instead of asking
// every cell what it is. Each user keeps one stamp beside its data.

#include <cstdint>
#include <vector>

#include "scene/wall_grid.hpp"

namespace varn {

inline constexpr std::uint64_t kNeverBuilt = ~std::uint64_t{0};

struct GridStamp {
    std::uint64_t builtFor = kNeverBuilt;
    // Debug builds only: the grid as it was when its generation last moved on.
    std::uint64_t seenGeneration = kNeverBuilt;
    std::vector<WallCell> seen;
};

// Whether the data stamped by `stamp` must be rebuilt for `grid`; when it
// must, the stamp is moved on to the grid's generation and the caller
// rebuilds at once. Debug builds also check that a grid whose generation has
// not moved on is still the grid they saw, and abort if a cell was changed
// behind the generation's back (a direct write to grid[i]).
bool needsRebuild(GridStamp& stamp, const WallGrid& grid);

}  // namespace varn
