#pragma once
// The one record that holds the scene and its buffers. The program owns one
// for the whole run; tests build a fresh one with `Lab lab;`.

#include <mutex>

#include "scene/entities.hpp"
#include "scene/wall_grid.hpp"
#include "sim/field_buffers.hpp"
#include "sim/grid_cache.hpp"
#include "sim/tone_table.hpp"

namespace varn {

struct Lab {
    // SceneLock: guards everything below and the window's interaction state.
    // Taken by the UI thread's handlers, never by the audio thread, never held
    // across a modal loop. Lock order: sceneLock, then AudioEngine::snapshotLock.
    std::mutex sceneLock;

    WallGrid grid = WallGrid(kCellCount, emptyCell);
    GridCache gridCache;  // derived from `grid` alone; see grid_cache.hpp
    SourceList sources;
    Listener listener;
    Atmosphere atmosphere;
    FieldBuffers field;
    PixelBuffer pixels = PixelBuffer(kCellCount, 0u);
    ToneTable tone;
    int statusRefreshCounter = 0;
};

// The program's first steps before any scene: an empty grid, zeroed buffers
// and the tone table every source reads.
void prepareLab(Lab& lab);

}  // namespace varn
