#pragma once
// What the pointer tools keep between pointer events.

#include <cstddef>
#include <optional>

#include "app/bench.hpp"
#include "base/grid.hpp"

namespace varn {

enum class ToolKind : int {
    WallRectangle = 0,
    WallFreehand = 1,
    Eraser = 2,
    PlaceSource = 3,
    PlaceListener = 4,
    WallLine = 5,
    Move = 6,
    Probe = 7,
    Line = 8,
};

struct DragState {
    bool buttonDown = false;
    bool startedInField = false;
    CellCoord startCell{0, 0};
    CellCoord currentCell{0, 0};
};

// What a press of the Move tool picked up: a source by its index (and where
// it stood, so an edit in between that shifted the list drops the move) or
// the listener; nothing when the press found neither.
struct MoveGrab {
    std::optional<std::size_t> source;
    double sourceX = 0;
    double sourceY = 0;
    bool listener = false;
};

struct HoverState {
    CellCoord hoverCell{-1, -1};
    int dwellCount = 0;
    int pointerX = 0;
    int pointerY = 0;
    bool tooltipVisible = false;
};

// A picker selection (−1 when nothing is selected) as a tool. Past the
// list it is the Listener, which only places and never paints or moves.
constexpr ToolKind toolFromSelection(int selection) {
    if (selection > static_cast<int>(ToolKind::Line)) return ToolKind::PlaceListener;
    if (selection < 0) return ToolKind::WallRectangle;
    return static_cast<ToolKind>(selection);
}

}  // namespace varn

namespace varn {

// Everything the pointer handlers keep, in one place.
struct InteractionState {
    DragState drag;
    MoveGrab grab;
    HoverState hover;
    int hoveredControl = 0;  // a ControlId, 0 when the pointer is over none
    // Set when a release would have placed a source past kMaxSources, so the
    // window can say why nothing appeared; whoever reports it clears it.
    bool sourceRefused = false;
    // A bench tool's release, for the window to take to the bench: where a
    // probe goes, or the measuring line drawn. Whoever takes one clears it.
    std::optional<CellCoord> probeAt;
    std::optional<BenchLine> lineDrawn;
};

}  // namespace varn
