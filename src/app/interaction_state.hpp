#pragma once
// What the pointer tools keep between pointer events.

#include "base/grid.hpp"

namespace varn {

enum class ToolKind : int {
    WallRectangle = 0,
    WallFreehand = 1,
    Eraser = 2,
    PlaceSource = 3,
    PlaceListener = 4,
};

struct DragState {
    bool buttonDown = false;
    bool startedInField = false;
    CellCoord startCell{0, 0};
    CellCoord currentCell{0, 0};
};

struct HoverState {
    CellCoord hoverCell{-1, -1};
    int dwellCount = 0;
    int pointerX = 0;
    int pointerY = 0;
    bool tooltipVisible = false;
};

// A picker selection (−1 when nothing is selected) as a tool.
constexpr ToolKind toolFromSelection(int selection) {
    if (selection > 4) return ToolKind::PlaceListener;
    if (selection < 0) return ToolKind::WallRectangle;
    return static_cast<ToolKind>(selection);
}

}  // namespace varn

namespace varn {

// Everything the pointer handlers keep, in one place.
struct InteractionState {
    DragState drag;
    HoverState hover;
    int hoveredControl = 0;  // a ControlId, 0 when the pointer is over none
    // Set when a release would have placed a source past kMaxSources, so the
    // window can say why nothing appeared; whoever reports it clears it.
    bool sourceRefused = false;
};

}  // namespace varn
