#include "app/tick.hpp"

#include <algorithm>

#include "app/session.hpp"
#include "audio/snapshot.hpp"
#include "render/colourise.hpp"
#include "render/acoustic_colours.hpp"
#include "sim/acoustic_field.hpp"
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

TickRepaint repaintAfterTick(Session& session) {
    TickRepaint repaint;
    session.statusRefreshCounter += 1;
    if (session.statusRefreshCounter >= kTicksPerStatusRefresh) {
        session.statusRefreshCounter = 0;
        repaint.statusBar = true;
    }
    return repaint;
}

static_assert(kAcousticStepsPerTick * kTicksPerSecond == kAcousticStepRate);

// How many steps the acoustic field takes this tick: see kFieldSoundLead.
int acousticSteps(const Session& session, bool steps) {
    if (!steps) return 0;
    if (inSlowMotion(session)) return 1;
    const AudioEngine& audio = session.audio;
    // A step asked for while paused is a tick's worth, as in the other views.
    if (!audio.audioReady.load() || session.clock.paused) return kAcousticStepsPerTick;
    constexpr int kFramesPerStep = kStreamSampleRate / kAcousticStepRate;
    const int missing = kFieldSoundLead - audio.fieldSound.available();
    return std::clamp((missing + kFramesPerStep - 1) / kFramesPerStep, 0, kMostAcousticStepsPerTick);
}

void tickAcoustic(Session& session, bool steps, TickPicture picture) {
    AcousticRun& run = session.acoustic;
    run.steps = acousticSteps(session, steps);
    advanceAcousticField(session.lab.acoustic, session.lab.scene, run.steps, run.ears.data());
    if (!inSlowMotion(session)) session.audio.fieldFeed.push(session.audio.fieldSound, run.ears.data(), run.steps);
    if (picture == TickPicture::Skip) return;
    const WallGrid& grid = session.lab.scene.grid;
    if (session.view.kind == ViewKind::AcousticPressure) {
        acousticPressureMap(session.lab.acoustic, run.picture);
        colourisePressure(run.picture, grid, session.picture);
    } else {
        acousticLevelMap(session.lab.acoustic, run.picture);
        colouriseLevels(run.picture, grid, session.picture);
    }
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
    const bool steps = takeFieldStep(session.clock);
    if (isAcoustic(session.view.kind)) {
        session.audio.masterVolume.store(inputs.volume);
        tickAcoustic(session, steps, picture);
        return repaintAfterTick(session);
    }
    // A fixed step, never the measured interval: simulated time follows the tick count.
    const bool visibleWaves = session.view.kind == ViewKind::VisibleWaves;
    if (steps) advanceField(lab, kTickDt, visibleWaves ? SourceDrive::Visual : SourceDrive::Tone);
    // Paused, the snapshot and the picture are still renewed, so that an edit
    // or a move of the listener is heard and seen at once.
    publishAudioSnapshot(lab, session.audio, inputs.volume, /*fieldPickup=*/!visibleWaves);
    if (visibleWaves) {
        colouriseWaves(lab, session.picture, steps);
    } else if (picture == TickPicture::Draw) {
        colouriseField(lab, session.picture);
    }
    return repaintAfterTick(session);
}

void onMovementKey(Scene& scene, MoveKeys keys) { moveListener(scene.listener, scene.grid, keys); }

}  // namespace varn
