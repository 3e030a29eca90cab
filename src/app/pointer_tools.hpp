#pragma once
// The left button and the pointer over the field and the sidebar: the seven
// editing tools and the bench's two, the wall-tooltip dwell and the control highlight decision.
// Each of the three pointer handlers asks the caller to repaint the field view afterwards.

#include <optional>

#include "app/controls.hpp"
#include "app/interaction_state.hpp"
#include "render/field_geometry.hpp"
#include "scene/materials.hpp"

namespace varn {

struct Scene;

// What updateControlHover asks of the window beyond the field repaint.
struct ControlHoverResult {
    bool playSound = false;   // a control was just entered
    bool repaintAll = false;  // the highlight band moved or went away
};

// The tool picker's current selection as a tool; read at every use.
ToolKind currentTool(const Controls& controls);

// Material and thickness for a wall painted now, from the material picker and
// the thickness slider.
MaterialId currentWallMaterial(const Controls& controls);
double currentWallThickness(const Controls& controls);

// Points are in the main window's client coordinates.
void onPointerDown(Scene& scene, InteractionState& state, const ViewGeometry& view,
                   const Controls& controls, int px, int py);
// controlUnderPoint is the sidebar control under the point (a ControlId), or 0.
ControlHoverResult onPointerMove(Scene& scene, InteractionState& state, const ViewGeometry& view,
                                 const Controls& controls, int px, int py,
                                 int controlUnderPoint = 0);
void onPointerUp(Scene& scene, InteractionState& state, const ViewGeometry& view,
                 const Controls& controls, int px, int py);

void updateHover(const Scene& scene, HoverState& hover, const ViewGeometry& view, int px, int py);

// What the frame shows of the pointer state: the outline of a wall
// rectangle or the line of a wall line or measuring line being dragged, and where the wall
// tooltip stands.
struct PointerOverlays {
    std::optional<Rect> dragOutline;
    std::optional<Segment> dragLine;  // a wall line, between the centres of its end cells
    std::optional<Point> tooltipAt;
};
PointerOverlays pointerOverlays(const InteractionState& state, ToolKind tool,
                                const ViewGeometry& view);

// One of the sidebar controls.
constexpr bool isProgramControl(int id) { return id >= kFirstControlId && id <= kLastControlId; }

// The highlight decision for a pointer at (px, py) with controlUnderPoint
// (a ControlId or 0) beneath it.
ControlHoverResult updateControlHover(int& hoveredControl, const ViewGeometry& view, int px,
                                      int py, int controlUnderPoint);

}  // namespace varn
