#pragma once
// Gains straight from a grid, building a fresh pass map for each call: for
// the tests that hold a grid alone. The tick keeps its map between calls.

#include "audio/gains.hpp"

namespace varn {

inline double lineTransmission(const WallGrid& grid, double ax, double ay, double bx, double by) {
    WallPassMap walls;
    refreshWallPassMap(walls, grid);
    return lineTransmission(walls, ax, ay, bx, by);
}

inline void computeSourceGains(AudioSnapshot& snapshot, const WallGrid& grid) {
    WallPassMap walls;
    refreshWallPassMap(walls, grid);
    TracedLines lines;
    computeSourceGains(snapshot, walls, lines);
}

}  // namespace varn
