#include "app/undoable_edits.hpp"

#include "app/pointer_tools.hpp"
#include "app/session.hpp"
#include "app/sidebar.hpp"

namespace varn {

void pointerDownUndoable(Session& session, UndoHistory& history, InteractionState& state,
                         const ViewGeometry& view, const Controls& controls, int px, int py) {
    // Only the walls change until the release: a listener walking meanwhile is not the stroke's.
    if (view.pointInField(px, py)) history.begin(session, kEditWalls);
    onPointerDown(session.lab.scene, state, view, controls, px, py);
}

void pointerUpUndoable(Session& session, UndoHistory& history, InteractionState& state,
                       const ViewGeometry& view, const Controls& controls, int px, int py) {
    // A release with no gesture of ours open (its press came outside the
    // field) changes nothing of the scene.
    const bool gesture = history.stepOpen() && state.drag.buttonDown;
    // The release places a source or the listener, noted just before.
    if (gesture) history.widen(session, kEditSources | kEditListener);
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
                       AtmosphereSliders& sliders) {
    history.begin(session, kEditScene | kEditRestartsField, &sliders);
    loadSceneRecords(session, file);
    sliders = nearestAtmosphereSliders(file.atmosphere);
    history.end(session, &sliders);
}

void setVisibleWavesUndoable(Session& session, UndoHistory& history, bool on) {
    history.begin(session, kEditView);
    setVisibleWaves(session, on);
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
