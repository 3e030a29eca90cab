/*
 * Builds the right-click menu for one cell as plain data and carries out the command chosen from
 * it. buildCellMenu notes the wall, source, listener and probe it finds and offers items only for
 * those; the apply functions later act on the noted cell and indices. The source and probe lists
 * must therefore stay as they are from building to applying. Scene edits and the bench's command
 * have separate functions, and each returns false for the other's commands, so a caller can try
 * one and then the other.
 */
#include "app/cell_menu_model.hpp"

#include "app/bench.hpp"
#include "app/sidebar.hpp"
#include "app/wall_shapes.hpp"
#include "scene/entities.hpp"
#include "scene/scene.hpp"

namespace varn {

namespace {

// Fixed values, deliberately not the slider's range midpoints.
constexpr double kThinWall = 0.1;
constexpr double kMediumWall = 0.55;
constexpr double kThickWall = 1.4;

// The default id is kCommandNone, which is what marks an item as a separator.
constexpr CellMenuItem kSeparator{};

// Also turns the cell into a wall if it was none; its thickness is left as it was.
void setWallMaterial(WallCell& cell, MaterialId material) {
    cell.isWall = true;
    cell.material = material;
}

void setWallThickness(WallCell& cell, double thickness) {
    cell.isWall = true;
    cell.thickness = thickness;
}

// The wall is found when the command is applied: the grid cannot change
// while the menu is open, and finding it costs nothing for a menu dismissed.
template <typename Edit>
void editWholeWall(WallGrid& grid, CellCoord cell, Edit edit) {
    // The connected cells are gathered once, before the first edit, so giving one cell another
    // material cannot cut the rest of the wall off from the search.
    for (const int i : connectedWallCells(grid, cell)) {
        // Splits the row-by-row index into x and y: on a grid 100 cells wide, 205 would be x = 5,
        // y = 2.
        edit(editWallCell(grid, i % kGridWidth, i / kGridWidth));
    }
}

}  // namespace

CellMenu buildCellMenu(const Scene& scene, CellCoord cell, const Bench* bench) {
    CellMenu menu;
    menu.cell = cell;
    // The grid is read without clamping, so the caller must pass a cell that lies on it.
    menu.onWall = scene.grid[cellIndex(cell.x, cell.y)].isWall;
    menu.sourceIndex = findSourceNear(scene.sources, cell);
    menu.listenerNear = isListenerNear(scene.listener, cell);

    auto& items = menu.items;
    if (menu.onWall) {
        items.push_back({kDeleteWall, "Delete wall"});
        items.push_back(kSeparator);
        items.push_back({kMaterialConcrete, "Material: Concrete"});
        items.push_back({kMaterialGlass, "Material: Glass"});
        items.push_back({kMaterialWood, "Material: Wood"});
        items.push_back(kSeparator);
        items.push_back({kThicknessThin, "Thickness: thin"});
        items.push_back({kThicknessMedium, "Thickness: medium"});
        items.push_back({kThicknessThick, "Thickness: thick"});
        items.push_back(kSeparator);
        items.push_back({kWholeWallConcrete, "Whole wall material: Concrete"});
        items.push_back({kWholeWallGlass, "Whole wall material: Glass"});
        items.push_back({kWholeWallWood, "Whole wall material: Wood"});
        items.push_back({kWholeWallThin, "Whole wall thickness: thin"});
        items.push_back({kWholeWallMedium, "Whole wall thickness: medium"});
        items.push_back({kWholeWallThick, "Whole wall thickness: thick"});
    }
    if (menu.sourceIndex) {
        // A separator goes in only when something stands above it, so the menu never opens with
        // one: for a source away from any wall, the source's own items come first.
        if (menu.onWall) items.push_back(kSeparator);
        // Retuning is the more common edit, so it comes first despite its higher id.
        items.push_back({kApplySliderValues, "Source: apply slider values"});
        items.push_back({kDeleteSource, "Delete source"});
    }
    if (menu.listenerNear) {
        if (menu.onWall || menu.sourceIndex) items.push_back(kSeparator);
        items.push_back({kDeleteListener, "Delete listener"});
    }
    if (bench != nullptr) menu.probeIndex = findProbeNear(*bench, cell);
    if (menu.probeIndex) {
        if (!items.empty()) items.push_back(kSeparator);
        items.push_back({kDeleteProbe, "Delete probe"});
    }
    return menu;
}

bool applyCellMenuCommand(Scene& scene, const CellMenu& menu, int command, const Controls& controls) {
    if (command == kCommandNone || command == kDeleteProbe) return false;
    auto wholeMaterial = [&](MaterialId material) {
        editWholeWall(scene.grid, menu.cell, [material](WallCell& c) { setWallMaterial(c, material); });
    };
    auto wholeThickness = [&](double thickness) {
        editWholeWall(scene.grid, menu.cell, [thickness](WallCell& c) { setWallThickness(c, thickness); });
    };
    // Whole-wall commands return from this first switch, so the single-cell edits below do not run
    // for them.
    switch (command) {
        case kWholeWallConcrete: wholeMaterial(kConcrete); return true;
        case kWholeWallGlass: wholeMaterial(kGlass); return true;
        case kWholeWallWood: wholeMaterial(kWood); return true;
        case kWholeWallThin: wholeThickness(kThinWall); return true;
        case kWholeWallMedium: wholeThickness(kMediumWall); return true;
        case kWholeWallThick: wholeThickness(kThickWall); return true;
        default: break;
    }
    WallCell& cell = editWallCell(scene.grid, menu.cell.x, menu.cell.y);
    switch (command) {
        case kDeleteWall:
            // Unlike the eraser, this keeps the thickness as well as the material.
            cell.isWall = false;
            break;
        case kMaterialConcrete: setWallMaterial(cell, kConcrete); break;
        case kMaterialGlass: setWallMaterial(cell, kGlass); break;
        case kMaterialWood: setWallMaterial(cell, kWood); break;
        case kThicknessThin: setWallThickness(cell, kThinWall); break;
        case kThicknessMedium: setWallThickness(cell, kMediumWall); break;
        case kThicknessThick: setWallThickness(cell, kThickWall); break;
        case kDeleteSource:
            if (menu.sourceIndex) deleteSource(scene.sources, *menu.sourceIndex);
            break;
        case kApplySliderValues:
            // The sliders are read at the moment of the edit, after the menu closed.
            if (menu.sourceIndex) {
                setSourceTone(scene.sources, *menu.sourceIndex, controlValue(controls, kFreqSlider),
                              controlValue(controls, kAmpSlider));
            }
            break;
        case kDeleteListener:
            if (menu.listenerNear) deleteListener(scene.listener);
            break;
        default:
            break;
    }
    // Also reached when the noted source or listener is absent or the id is unknown, so true asks
    // for a repaint and does not prove that the scene differs.
    return true;
}

bool applyBenchCommand(Bench& bench, const CellMenu& menu, int command) {
    // Removing a probe shifts the ones after it, so the noted index serves for one delete; the
    // next needs a newly built menu.
    if (command != kDeleteProbe || !menu.probeIndex) return false;
    removeProbe(bench, *menu.probeIndex);
    return true;
}

}  // namespace varn
