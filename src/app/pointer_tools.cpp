/*
 * Turns pointer presses, moves and releases in client pixels into edits of the scene and into
 * hover feedback. A press inside the field starts a drag in InteractionState; moves update its
 * current cell and a release inside the field finishes it. Freehand and eraser edit during the
 * press and moves, while the other tools act at release, with Move first noting what it grabbed at
 * the press. The tool, material and sliders are read from Controls at each use, so a tool changed
 * in mid-drag applies from the next event.
 */
#include "app/pointer_tools.hpp"

#include <algorithm>

#include "app/sidebar.hpp"
#include "app/wall_shapes.hpp"
#include "scene/entities.hpp"
#include "scene/wall_grid.hpp"
#include "scene/scene.hpp"
#include "base/clamp.hpp"

namespace varn {

namespace {

// The sidebar panel covers x 0..247; the band test starts one pixel further.
constexpr int kSidebarHoverEdge = 249;

// More events than this on one wall cell show the tooltip (from the 17th on).
constexpr int kTooltipDwell = 15;

// Reads material and thickness afresh for each cell, so one freehand stroke can change material
// along its way if the picker changes.
void paintCurrentWall(Scene& scene, const Controls& controls, CellCoord cell) {
    paintWallCell(scene.grid, cell.x, cell.y, currentWallMaterial(controls),
                  currentWallThickness(controls));
}

// Freehand and eraser act on every reported position, press and moves alike.
void strokeCell(Scene& scene, const Controls& controls, CellCoord cell) {
    switch (currentTool(controls)) {
        case ToolKind::WallFreehand:
            paintCurrentWall(scene, controls, cell);
            break;
        case ToolKind::Eraser:
            eraseWallCell(scene.grid, cell.x, cell.y);
            break;
        // The remaining tools wait for the release, where finishGesture handles them.
        default:
            break;
    }
}

// The Move tool's press: the first source near the cell in list order, as the
// right-click menu finds one, or else the listener.
MoveGrab grabAt(const Scene& scene, CellCoord cell) {
    // A grab that finds neither a source nor the listener stays empty, and dropGrabbed then does
    // nothing.
    MoveGrab grab;
    grab.source = findSourceNear(scene.sources, cell);
    if (grab.source) {
        // The place is kept beside the index because an index alone cannot tell whether the list
        // has changed by the time of the release.
        grab.sourceX = scene.sources[*grab.source].x;
        grab.sourceY = scene.sources[*grab.source].y;
    } else {
        grab.listener = isListenerNear(scene.listener, cell);
    }
    return grab;
}

// Completes a Move. The scene may have changed since the press, so the grab is checked against it
// again before anything is moved.
void dropGrabbed(Scene& scene, const MoveGrab& grab, CellCoord cell) {
    if (grab.source) {
        // Pitch, amplitude, phase and read position all stay: only the place changes.
        if (*grab.source < scene.sources.size()) {
            SoundSource& source = scene.sources[*grab.source];
            // A source at this index but at another place than at the press is not taken for the
            // grabbed one, and the drop is ignored.
            if (source.x == grab.sourceX && source.y == grab.sourceY) {
                source.x = cell.x;
                source.y = cell.y;
            }
        }
    } else if (grab.listener && scene.listener.present) {
        // Anywhere, walls included, as the Listener tool places it.
        placeListener(scene.listener, cell);
    }
}

// Applies the tools that act at release. The caller has already set drag.currentCell to the
// release cell, and calls this only for a drag that began and ended in the field.
void finishGesture(Scene& scene, InteractionState& state, const Controls& controls) {
    const DragState& drag = state.drag;
    switch (currentTool(controls)) {
        case ToolKind::WallRectangle: {
            // A drag may run in any direction, so the corners are put in order: from (12, 5) to
            // (8, 9) gives x 8 to 12 and y 5 to 9.
            const int x0 = std::min(drag.startCell.x, drag.currentCell.x);
            const int x1 = std::max(drag.startCell.x, drag.currentCell.x);
            const int y0 = std::min(drag.startCell.y, drag.currentCell.y);
            const int y1 = std::max(drag.startCell.y, drag.currentCell.y);
            // One material and thickness for the whole block, read once.
            const MaterialId material = currentWallMaterial(controls);
            const double thickness = currentWallThickness(controls);
            paintWallRect(scene.grid, x0, x1, y0, y1, material, thickness);
            break;
        }
        case ToolKind::PlaceSource:
            // Written at every source placement, so a successful one also clears an earlier
            // refusal.
            state.sourceRefused = !placeSource(scene.sources, scene.listener, drag.currentCell,
                                               controlValue(controls, kFreqSlider), controlValue(controls, kAmpSlider));
            break;
        case ToolKind::PlaceListener:
            placeListener(scene.listener, drag.currentCell);
            break;
        case ToolKind::WallLine: {
            const MaterialId material = currentWallMaterial(controls);
            const double thickness = currentWallThickness(controls);
            for (const CellCoord cell : wallLineCells(drag.startCell, drag.currentCell)) {
                paintWallCell(scene.grid, cell.x, cell.y, material, thickness);
            }
            break;
        }
        case ToolKind::Move:
            // If the tool became Move only after the press, the grab is empty and nothing moves.
            dropGrabbed(scene, state.grab, drag.currentCell);
            break;
        case ToolKind::Probe:
            // Probe and Line leave the scene alone: their result stays in the interaction state
            // for the caller to pick up.
            state.probeAt = drag.currentCell;
            break;
        case ToolKind::Line:
            state.lineDrawn = BenchLine{drag.startCell, drag.currentCell};
            break;
        case ToolKind::WallFreehand:
        // Their cells were edited on the press and moves, so the release adds nothing, not even at
        // its own cell.
        case ToolKind::Eraser:
            break;
    }
}

}  // namespace

ToolKind currentTool(const Controls& controls) {
    return toolFromSelection(controls.pickerSelection(kToolPicker));
}

MaterialId currentWallMaterial(const Controls& controls) {
    // No selection (−1) falls to Concrete, anything past the list to Wood.
    return clamp<MaterialId>(controls.pickerSelection(kMaterialPicker), kConcrete, kWood);
}

double currentWallThickness(const Controls& controls) {
    return controlValue(controls, kThicknessSlider);
}

// A press outside the field leaves the drag untouched, so the moves that follow it draw nothing.
void onPointerDown(Scene& scene, InteractionState& state, const ViewGeometry& view,
                   const Controls& controls, int px, int py) {
    if (view.pointInField(px, py)) {
        DragState& drag = state.drag;
        drag.buttonDown = true;
        drag.startedInField = true;
        drag.startCell = view.clientToCell(px, py);
        drag.currentCell = drag.startCell;
        // Grabbed at the press, before the pointer moves away; any other tool clears what an
        // earlier gesture left.
        state.grab = currentTool(controls) == ToolKind::Move ? grabAt(scene, drag.startCell) : MoveGrab{};
        strokeCell(scene, controls, drag.startCell);
    }
    // Comes after the stroke, so the tooltip test sees the cell as just painted or erased.
    updateHover(scene, state.hover, view, px, py);
}

ControlHoverResult onPointerMove(Scene& scene, InteractionState& state, const ViewGeometry& view,
                                 const Controls& controls, int px, int py,
                                 int controlUnderPoint) {
    DragState& drag = state.drag;
    // Outside the field the drag stays alive and keeps its last inside cell.
    if (drag.buttonDown && drag.startedInField && view.pointInField(px, py)) {
        drag.currentCell = view.clientToCell(px, py);
        // One stroke per reported position: moves reported at (3, 3) and then (6, 3) stroke those
        // two cells, with no call for the ones between.
        strokeCell(scene, controls, drag.currentCell);
    }
    updateHover(scene, state.hover, view, px, py);
    return updateControlHover(state.hoveredControl, view, px, py, controlUnderPoint);
}

// Ends the drag wherever the button is let go. Cancelling outside the field does not take back
// cells that freehand or eraser has already changed.
void onPointerUp(Scene& scene, InteractionState& state, const ViewGeometry& view,
                 const Controls& controls, int px, int py) {
    DragState& drag = state.drag;
    if (drag.buttonDown) {
        const bool startedInField = drag.startedInField;
        drag.buttonDown = false;
        if (startedInField) {
            drag.startedInField = false;
            // A release outside the field cancels the gesture.
            if (view.pointInField(px, py)) {
                drag.currentCell = view.clientToCell(px, py);
                finishGesture(scene, state, controls);
            }
            // Cleared on a cancelled gesture too, so no grab outlives its drag.
            state.grab = MoveGrab{};
        }
    }
    updateHover(scene, state.hover, view, px, py);
}

// Presses, moves and releases all count towards the dwell, since each handler ends up here.
void updateHover(const Scene& scene, HoverState& hover, const ViewGeometry& view, int px, int py) {
    if (!view.pointInField(px, py)) {
        // The last inside position is kept on purpose: nothing draws it while hidden.
        hover.hoverCell = CellCoord{-1, -1};
        hover.dwellCount = 0;
        hover.tooltipVisible = false;
        return;
    }
    const CellCoord cell = view.clientToCell(px, py);
    if (cell == hover.hoverCell) {
        // Counts on open cells too: a wall painted under a pointer that has dwelt long enough
        // shows its tooltip at once.
        ++hover.dwellCount;
    } else {
        hover.hoverCell = cell;
        hover.dwellCount = 0;
    }
    hover.pointerX = px;
    hover.pointerY = py;
    hover.tooltipVisible =
        scene.grid[cellIndex(cell.x, cell.y)].isWall && hover.dwellCount > kTooltipDwell;
}

// Derives the drawn overlays from the state without changing it. Right after a press both ends are
// the same cell, so the rectangle's outline starts as that one cell.
PointerOverlays pointerOverlays(const InteractionState& state, ToolKind tool,
                                const ViewGeometry& view) {
    PointerOverlays overlays;
    const DragState& drag = state.drag;
    if (drag.buttonDown && drag.startedInField && tool == ToolKind::WallRectangle) {
        overlays.dragOutline = view.cellsOutline(drag.startCell, drag.currentCell);
    }
    if (drag.buttonDown && drag.startedInField && (tool == ToolKind::WallLine || tool == ToolKind::Line)) {
        overlays.dragLine = Segment{view.cellCentre(drag.startCell), view.cellCentre(drag.currentCell)};
    }
    if (state.hover.tooltipVisible) overlays.tooltipAt = Point{state.hover.pointerX, state.hover.pointerY};
    return overlays;
}

// Tracks the hovered control through `hoveredControl`, which the caller keeps between events. A
// repaint is asked for only when it changes.
ControlHoverResult updateControlHover(int& hoveredControl, const ViewGeometry& view, int px,
                                      int py, int controlUnderPoint) {
    ControlHoverResult result;
    if (px < kSidebarHoverEdge || py >= view.statusRect.top) {
        // An id that is not a program control counts as 0, the same as bare panel.
        const int candidate = isProgramControl(controlUnderPoint) ? controlUnderPoint : 0;
        if (candidate != hoveredControl) {
            hoveredControl = candidate;
            // Going from one control straight to another sounds again; going to bare panel
            // repaints silently.
            result.playSound = candidate != 0;
            result.repaintAll = true;
        }
    } else if (hoveredControl != 0) {
        // Away from the sidebar and the status band no control counts as hovered, whatever id was
        // passed in.
        hoveredControl = 0;
        result.repaintAll = true;
    }
    return result;
}

}  // namespace varn
