#pragma once
// Per-source stereo gains: spreading, air absorption, occlusion and pan.

#include "audio/snapshot.hpp"
#include "scene/wall_grid.hpp"

namespace varn {

// Fraction of a tone's amplitude that passes the walls from a to b, in [0.001, 1].
double lineTransmission(const WallGrid& grid, double ax, double ay, double bx, double by);

// Resizes snapshot.gains to the source count and fills it.
void computeSourceGains(AudioSnapshot& snapshot, const WallGrid& grid);

}  // namespace varn
