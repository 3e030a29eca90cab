#pragma once
// Per-source stereo gains: spreading, air absorption, occlusion and pan.

#include <cstdint>
#include <vector>

#include "audio/snapshot.hpp"
#include "scene/grid_stamp.hpp"
#include "scene/wall_grid.hpp"

namespace varn {

// Per cell, what one sample point in it lets through: exactly 1 in air, the
// wall's fraction in a wall, negated when the wall has air on an in-grid
// side. A line multiplies in the magnitude and counts the negative ones.
struct WallPassMap {
    GridStamp stamp;
    std::vector<double> pass;
};

// What one sample point passes in each cell, and which walls touch air, for
// the grid as it is now. Rebuilt only when the grid's generation has moved
// on, so a tick between wall edits never walks the cells.
void refreshWallPassMap(WallPassMap& walls, const WallGrid& grid);

// Fraction of a tone's amplitude that passes the walls from a to b, in [0.001, 1].
double lineTransmission(const WallPassMap& walls, double ax, double ay, double bx, double by);

// The lines one computeSourceGains call has traced, by the whole cell the
// source sits on: sources on one point share one line to the listener. Kept
// by the publisher between calls, so that a tick allocates nothing.
struct TracedLines {
    std::uint32_t call = 0;
    std::vector<std::uint32_t> tracedIn;  // per cell: the call that traced its line
    std::vector<double> transmission;     // per cell: what that line passes
};

// Resizes snapshot.gains to the source count and fills it.
void computeSourceGains(AudioSnapshot& snapshot, const WallPassMap& walls, TracedLines& lines);

}  // namespace varn
