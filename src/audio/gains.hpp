#pragma once
// Per-source stereo gains: spreading, air absorption, occlusion and pan.

#include <cstdint>
#include <vector>

#include "audio/snapshot.hpp"
#include "scene/grid_stamp.hpp"
#include "scene/wall_grid.hpp"

namespace varn {

// Per cell, the fraction of a tone one sample point in it lets through
// (exactly 1 in air) and whether it is a wall with air on an in-grid side.
struct WallPassMap {
    GridStamp stamp;
    std::vector<double> pass;
    std::vector<std::uint8_t> airEdge;
};

// What one sample point passes in each cell, and which walls touch air, for
// the grid as it is now. Rebuilt only when the grid's generation has moved
// on; the publication calls it before it takes SnapshotLock, so the time the
// lock is held never depends on the number of cells.
void refreshWallPassMap(WallPassMap& walls, const WallGrid& grid);

// Fraction of a tone's amplitude that passes the walls from a to b, in [0.001, 1].
double lineTransmission(const WallPassMap& walls, double ax, double ay, double bx, double by);

// Resizes snapshot.gains to the source count and fills it.
void computeSourceGains(AudioSnapshot& snapshot, const WallPassMap& walls);

// The same straight from a grid, building its pass map first: for tests and
// tools that hold a grid alone, not for the tick.
double lineTransmission(const WallGrid& grid, double ax, double ay, double bx, double by);
void computeSourceGains(AudioSnapshot& snapshot, const WallGrid& grid);

}  // namespace varn
