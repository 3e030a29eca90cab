#pragma once
// What the right-click menu offers for one cell and what each of its commands
// does. The window shows the items in between building and applying.

#include <cstddef>
#include <optional>
#include <vector>

#include "app/controls.hpp"
#include "base/grid.hpp"

namespace varn {

struct Scene;
struct Bench;

enum CellMenuCommand : int {
    kCommandNone = 0,  // dismissed, or nothing to choose
    kDeleteWall = 2001,
    kMaterialConcrete = 2002,
    kMaterialGlass = 2003,
    kMaterialWood = 2004,
    kThicknessThin = 2005,
    kThicknessMedium = 2006,
    kThicknessThick = 2007,
    kDeleteSource = 2008,
    kApplySliderValues = 2009,
    kDeleteListener = 2010,
    // The same edits for the whole connected wall of the cell's material.
    kWholeWallConcrete = 2011,
    kWholeWallGlass = 2012,
    kWholeWallWood = 2013,
    kWholeWallThin = 2014,
    kWholeWallMedium = 2015,
    kWholeWallThick = 2016,
    // The bench's, not the scene's: applyBenchCommand takes it.
    kDeleteProbe = 2017,
};

// A command, or a separator when id is kCommandNone.
struct CellMenuItem {
    int id = kCommandNone;
    const char* label = nullptr;  // UTF-8; null for a separator
    bool isSeparator() const { return id == kCommandNone; }
};

// The menu for one cell, with what was found there when it was built; the
// chosen command acts on exactly these, never on a fresh search.
struct CellMenu {
    CellCoord cell;
    bool onWall = false;
    std::optional<std::size_t> sourceIndex;  // first source in list order near the cell
    bool listenerNear = false;
    std::optional<std::size_t> probeIndex;  // first probe near the cell, when a bench is given
    std::vector<CellMenuItem> items;
};

CellMenu buildCellMenu(const Scene& scene, CellCoord cell, const Bench* bench = nullptr);

// Applies `command` to what `menu` was built for. Returns whether the window
// should be repainted: false for a dismissal (kCommandNone), which changes
// nothing, and for a bench command, which changes no scene.
bool applyCellMenuCommand(Scene& scene, const CellMenu& menu, int command, const Controls& controls);
// The bench's commands; false for any other.
bool applyBenchCommand(Bench& bench, const CellMenu& menu, int command);

}  // namespace varn
