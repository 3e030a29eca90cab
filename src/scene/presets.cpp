#include "scene/presets.hpp"

#include "scene/scene.hpp"

namespace varn {

namespace {

// A closed frame: `rows` full rows at top and bottom, `columns` full columns at left and right.
void paintFrame(WallGrid& grid, int rows, int columns, MaterialId material, double thickness) {
    constexpr int lastX = kGridWidth - 1;
    constexpr int lastY = kGridHeight - 1;
    paintWallRect(grid, 0, lastX, 0, rows - 1, material, thickness);
    paintWallRect(grid, 0, lastX, lastY - rows + 1, lastY, material, thickness);
    paintWallRect(grid, 0, columns - 1, 0, lastY, material, thickness);
    paintWallRect(grid, lastX - columns + 1, lastX, 0, lastY, material, thickness);
}

}  // namespace

void clearScene(Scene& scene) {
    fillEmpty(scene.grid);
    scene.sources.clear();
    // Only the flag: the position stays until the next placement overwrites it.
    scene.listener.present = false;
}

void loadOpenScene(Scene& scene) {
    clearScene(scene);
    placeListener(scene.listener, {96, 58});
    addSource(scene.sources, 48, 58, 440, 0.72);
}

void loadRoomScene(Scene& scene) {
    clearScene(scene);
    paintFrame(scene.grid, 4, 4, kConcrete, 1.2);
    // The block sits on row 58, squarely between the source and the listener.
    paintWallRect(scene.grid, 88, 104, 56, 60, kWood, 0.45);
    placeListener(scene.listener, {144, 58});
    addSource(scene.sources, 38, 58, 330, 0.78);
}

void loadCorridorScene(Scene& scene) {
    clearScene(scene);
    paintFrame(scene.grid, 11, 9, kConcrete, 0.9);
    for (int top = 14; top < 102; top += 18) paintWallRect(scene.grid, 94, 98, top, top + 8, kGlass, 0.35);
    placeListener(scene.listener, {153, 58});
    addSource(scene.sources, 24, 58, 220, 0.82);
}

void loadDemoScene(Scene& scene) {
    loadRoomScene(scene);
    addSource(scene.sources, 128, 38, 660, 0.55);
}

}  // namespace varn
