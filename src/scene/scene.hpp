#pragma once
// Everything a person builds: the walls, the sources in mixing order, the
// listener and the atmosphere. Plain data; the field, the picture and the
// sound are derived from it by the layers above.

#include "scene/entities.hpp"
#include "scene/wall_grid.hpp"

namespace varn {

struct Scene {
    WallGrid grid = WallGrid(kCellCount, emptyCell);
    SourceList sources;
    Listener listener;
    Atmosphere atmosphere;
};

}  // namespace varn
