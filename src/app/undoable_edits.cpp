#include "app/undoable_edits.hpp"

#include "app/pointer_tools.hpp"
#include "app/session.hpp"
#include "app/sidebar.hpp"

namespace varn {

namespace {

bool gestureInField(const InteractionState& state) {
    return state.drag.buttonDown && state.drag.startedInField;
}

}  // namespace

void pointerDownUndoable(Session& session, UndoHistory& history, InteractionState& state,
                         const ViewGeometry& view, const Controls& controls, int px, int py) {
    // Only the walls change until the release: a listener walking meanwhile is not the stroke's.
    if (view.pointInField(px, py)) history.begin(session, kEditWalls);
    onPointerDown(session.lab.scene, state, view, controls, px, py);
}

ControlHoverResult pointerMoveUndoable(Session& session, UndoHistory& history,
                                       InteractionState& state, const ViewGeometry& view,
                                       const Controls& controls, int px, int py,
                                       int controlUnderPoint) {
    // Something ended the stroke's step while the button was held (an undo,
    // a menu command): what it paints from here on is a step of its own.
    if (gestureInField(state) && !history.stepOpen()) history.begin(session, kEditWalls);
    return onPointerMove(session.lab.scene, state, view, controls, px, py, controlUnderPoint);
}

void pointerUpUndoable(Session& session, UndoHistory& history, InteractionState& state,
                       const ViewGeometry& view, const Controls& controls, int px, int py) {
    // A release with no gesture in the field (its press came outside it)
    // changes nothing of the scene.
    const bool gesture = gestureInField(state);
    if (gesture) {
        // The release places a source or the listener, noted just before.
        constexpr unsigned kRelease = kEditWalls | kEditSources | kEditListener;
        if (history.stepOpen()) {
            history.widen(session, kRelease);
        } else {
            history.begin(session, kRelease);
        }
    }
    onPointerUp(session.lab.scene, state, view, controls, px, py);
    if (gesture) history.end(session);
}

bool applyCellMenuCommandUndoable(Session& session, UndoHistory& history, const CellMenu& menu,
                                  int command, const Controls& controls) {
    history.begin(session, kEditScene);
    const bool repaint = applyCellMenuCommand(session.lab.scene, menu, command, controls);
    history.end(session);
    return repaint;
}

void loadSceneUndoable(Session& session, UndoHistory& history, ScenePreset preset) {
    history.begin(session, kEditScene | kEditRestartsField);
    loadScene(session, preset);
    history.end(session);
}

void openSceneUndoable(Session& session, UndoHistory& history, const Scene& file,
                       AtmosphereSliders& sliders, SceneFileView view) {
    const std::optional<ViewKind> kind = viewOfFile(view);
    history.begin(session, kEditScene | kEditRestartsField | (kind ? kEditView : 0u), &sliders);
    loadSceneRecords(session, file);
    if (kind) setView(session, *kind);
    sliders = nearestAtmosphereSliders(file.atmosphere);
    history.end(session, &sliders);
}

std::optional<ViewKind> viewOfFile(SceneFileView view) {
    switch (view) {
        case SceneFileView::Heat: return ViewKind::HeatMap;
        case SceneFileView::Waves: return ViewKind::VisibleWaves;
        // The level map: the still picture a lesson is read from.
        case SceneFileView::Acoustic: return ViewKind::AcousticLevel;
        case SceneFileView::Unset: break;
    }
    return std::nullopt;
}

void setViewUndoable(Session& session, UndoHistory& history, ViewKind kind) {
    history.begin(session, kEditView);
    setView(session, kind);
    history.end(session);
}

AtmosphereSliders nearestAtmosphereSliders(const Atmosphere& air) {
    return {nearestSliderPosition(kTemperatureSlider, air.temperatureC),
            nearestSliderPosition(kHumiditySlider, air.humidity),
            nearestSliderPosition(kBoostSlider, air.speedBoost)};
}

Atmosphere atmosphereAt(const AtmosphereSliders& sliders) {
    return {sliderValueAt(kTemperatureSlider, sliders.temperature),
            sliderValueAt(kHumiditySlider, sliders.humidity),
            sliderValueAt(kBoostSlider, sliders.boost)};
}

}  // namespace varn
