#include "app/tick.hpp"

#include "app/session.hpp"
#include "audio/snapshot.hpp"
#include "render/colourise.hpp"
#include "sim/field_step.hpp"

namespace varn {

namespace {
// Six ticks of 33 ms: the status bar refreshes five times a second.
constexpr int kTicksPerStatusRefresh = 6;

// Whether this tick steps the field: always while running, and while paused
// once for each step asked for.
bool takeFieldStep(FieldClock& clock) {
    if (!clock.paused) return true;
    if (clock.stepsRequested == 0) return false;
    clock.stepsRequested -= 1;
    return true;
}
}  // namespace

TickInputs tickInputsFrom(const Controls& controls, MoveKeys keys) {
    TickInputs inputs;
    inputs.temperatureC = controlValue(controls, kTemperatureSlider);
    inputs.humidity = controlValue(controls, kHumiditySlider);
    inputs.speedBoost = controlValue(controls, kBoostSlider);
    inputs.keys = keys;
    inputs.volume = controlValue(controls, kVolumeSlider);
    return inputs;
}

TickRepaint onTick(Session& session, const TickInputs& inputs, TickPicture picture) {
    Lab& lab = session.lab;
    Scene& scene = lab.scene;
    setAtmosphere(scene.atmosphere, inputs.temperatureC, inputs.humidity, inputs.speedBoost);
    moveListener(scene.listener, scene.grid, inputs.keys);
    // A fixed step, never the measured interval: simulated time follows the tick count.
    const bool visibleWaves = session.view.kind == ViewKind::VisibleWaves;
    const bool steps = takeFieldStep(session.clock);
    if (steps) advanceField(lab, kTickDt, visibleWaves ? SourceDrive::Visual : SourceDrive::Tone);
    // Paused, the snapshot and the picture are still renewed, so that an edit
    // or a move of the listener is heard and seen at once.
    publishAudioSnapshot(lab, session.audio, inputs.volume, /*fieldPickup=*/!visibleWaves);
    if (visibleWaves) {
        colouriseWaves(lab, session.picture, steps);
    } else if (picture == TickPicture::Draw) {
        colouriseField(lab, session.picture);
    }

    TickRepaint repaint;
    session.statusRefreshCounter += 1;
    if (session.statusRefreshCounter >= kTicksPerStatusRefresh) {
        session.statusRefreshCounter = 0;
        repaint.statusBar = true;
    }
    return repaint;
}

void onMovementKey(Scene& scene, MoveKeys keys) { moveListener(scene.listener, scene.grid, keys); }

}  // namespace varn
