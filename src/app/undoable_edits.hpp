#pragma once
// The person's edits, each made one step of an UndoHistory: the left-button
// gestures, the cell menu's commands, the scene buttons, opening a file and
// switching the view. Each does what its plain handler does and records it;
// the window calls these, and the tests run them without a window.

#include <optional>

#include "app/cell_menu_model.hpp"
#include "app/controls.hpp"
#include "app/interaction_state.hpp"
#include "app/pointer_tools.hpp"
#include "app/undo_history.hpp"
#include "render/field_geometry.hpp"
#include "app/view_kind.hpp"
#include "scene/presets.hpp"
#include "scene/scene_file.hpp"

namespace varn {

struct Session;
struct Scene;

// A press in the field opens the gesture's step (a freehand or eraser stroke
// paints from the press on); the release ends it, with whatever the tool
// then did. A step ended in between (an undo while the button is held)
// opens again at the next move, so every painted cell is in some step.
void pointerDownUndoable(Session& session, UndoHistory& history, InteractionState& state,
                         const ViewGeometry& view, const Controls& controls, int px, int py);
ControlHoverResult pointerMoveUndoable(Session& session, UndoHistory& history,
                                       InteractionState& state, const ViewGeometry& view,
                                       const Controls& controls, int px, int py,
                                       int controlUnderPoint = 0);
void pointerUpUndoable(Session& session, UndoHistory& history, InteractionState& state,
                       const ViewGeometry& view, const Controls& controls, int px, int py);

// applyCellMenuCommand as one step; a dismissal records nothing.
bool applyCellMenuCommandUndoable(Session& session, UndoHistory& history, const CellMenu& menu,
                                  int command, const Controls& controls);

// A scene button (Clear included) as one step.
void loadSceneUndoable(Session& session, UndoHistory& history, ScenePreset preset);

// Opening a file as one step: its walls, sources and listener replace the
// scene's (loadSceneRecords), and `sliders` move to the positions nearest its
// atmosphere, which the caller then shows. A file that names a view switches
// to it in the same step.
void openSceneUndoable(Session& session, UndoHistory& history, const Scene& file,
                       AtmosphereSliders& sliders, SceneFileView view = SceneFileView::Unset);

// The view a scene file names; nullopt when it names none.
std::optional<ViewKind> viewOfFile(SceneFileView view);

// setView as one step; setting the view it already has records nothing.
void setViewUndoable(Session& session, UndoHistory& history, ViewKind kind);

// The sliders' positions nearest an atmosphere's values.
AtmosphereSliders nearestAtmosphereSliders(const Atmosphere& air);
// What the sliders at these positions stand for.
Atmosphere atmosphereAt(const AtmosphereSliders& sliders);

}  // namespace varn
