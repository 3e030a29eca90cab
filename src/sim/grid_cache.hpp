#pragma once
// What the tick derives from the wall grid alone, kept between ticks. Each
// part is rebuilt by the code that uses it when the grid's generation has
// moved on since the part was built, so a tick over unchanged walls reads
// short lists and flat arrays instead of asking every cell what it is.

#include <cstdint>
#include <vector>

#include "scene/wall_grid.hpp"

namespace varn {

inline constexpr std::uint64_t kNeverBuilt = ~std::uint64_t{0};

// An interior wall cell: next = fade·previous·0.35 + keep·current, with
// keep the material's reflection coefficient and fade = 1 − keep.
struct WallDecay {
    int index;
    double fade;
    double keep;
};

// An interior air cell with at least one interior wall beside it: those
// walls in the order left, right, up, down, each with its leak factor.
struct LeakyAir {
    int index;
    int count;
    int wall[4];
    double factor[4];
};

// The field step's part (filled by sim/field_step.cpp).
struct StepCells {
    std::uint64_t generation = kNeverBuilt;
    std::vector<WallDecay> walls;
    std::vector<LeakyAir> leaky;
};

// The gains' part (filled by audio/gains.cpp): per cell, the fraction of a
// tone one sample point in it lets through (exactly 1 in air) and whether it
// is a wall with air on an in-grid side.
struct WallPassMap {
    std::uint64_t generation = kNeverBuilt;
    std::vector<double> pass;
    std::vector<std::uint8_t> airEdge;
};

// The colouriser's part (filled by render/colourise.cpp): every wall cell and
// the pixel of its material.
struct WallPixels {
    std::uint64_t generation = kNeverBuilt;
    std::vector<int> index;
    std::vector<std::uint32_t> pixel;
};

struct GridCache {
    StepCells step;
    WallPassMap pass;
    WallPixels pixels;
    // Debug builds only: the grid as it was when its generation last moved on.
    std::uint64_t seenGeneration = kNeverBuilt;
    std::vector<WallCell> seen;
};

// Whether `part`, stamped with `builtFor`, must be rebuilt for `grid`. Debug
// builds also check that a grid whose generation has not moved on is still
// the grid they saw, and abort if a cell was changed behind the generation's
// back (a direct write to grid[i]).
bool gridChanged(GridCache& cache, std::uint64_t builtFor, const WallGrid& grid);

}  // namespace varn
