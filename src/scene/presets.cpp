#include "scene/presets.hpp"

#include "audio/audio_engine.hpp"
#include "scene/entities.hpp"
#include "scene/wall_grid.hpp"
#include "sim/field_buffers.hpp"
#include "sim/lab.hpp"

namespace varn {

namespace {

constexpr MaterialId kConcrete = 0;
constexpr MaterialId kGlass = 1;
constexpr MaterialId kWood = 2;

// Inclusive on both ends, like every range of the built-in layouts.
void paintBlock(WallGrid& grid, int x0, int x1, int y0, int y1, MaterialId material,
                double thickness) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) paintWallCell(grid, x, y, material, thickness);
    }
}

// A closed frame: `rows` full rows at top and bottom, `columns` full columns at left and right.
void paintFrame(WallGrid& grid, int rows, int columns, MaterialId material, double thickness) {
    constexpr int lastX = kGridWidth - 1;
    constexpr int lastY = kGridHeight - 1;
    paintBlock(grid, 0, lastX, 0, rows - 1, material, thickness);
    paintBlock(grid, 0, lastX, lastY - rows + 1, lastY, material, thickness);
    paintBlock(grid, 0, columns - 1, 0, lastY, material, thickness);
    paintBlock(grid, lastX - columns + 1, lastX, 0, lastY, material, thickness);
}

}  // namespace

void clearScene(Lab& lab, AudioEngine& audio) {
    fillEmpty(lab.grid);
    lab.sources.clear();
    // Only the flag: the position stays until the next placement overwrites it.
    lab.listener.present = false;
    resetBuffers(lab.field, lab.pixels);
    // The phases belong to the audio thread; it restarts them at its next block.
    audio.phaseResetRequested = true;
}

void loadOpenScene(Lab& lab, AudioEngine& audio) {
    clearScene(lab, audio);
    placeListener(lab.listener, {96, 58});
    addSource(lab.sources, 48, 58, 440, 0.72);
}

void loadRoomScene(Lab& lab, AudioEngine& audio) {
    clearScene(lab, audio);
    paintFrame(lab.grid, 4, 4, kConcrete, 1.2);
    // The block sits on row 58, squarely between the source and the listener.
    paintBlock(lab.grid, 88, 104, 56, 60, kWood, 0.45);
    placeListener(lab.listener, {144, 58});
    addSource(lab.sources, 38, 58, 330, 0.78);
}

void loadCorridorScene(Lab& lab, AudioEngine& audio) {
    clearScene(lab, audio);
    paintFrame(lab.grid, 11, 9, kConcrete, 0.9);
    for (int top = 14; top < 102; top += 18) paintBlock(lab.grid, 94, 98, top, top + 8, kGlass, 0.35);
    placeListener(lab.listener, {153, 58});
    addSource(lab.sources, 24, 58, 220, 0.82);
}

void loadDemoScene(Lab& lab, AudioEngine& audio) {
    loadRoomScene(lab, audio);
    addSource(lab.sources, 128, 38, 660, 0.55);
}

}  // namespace varn
