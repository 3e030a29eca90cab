#include "app/session.hpp"

#include "app/tick.hpp"
#include "sim/acoustic_field.hpp"

namespace varn {

void prepareSession(Session& session) {
    prepareLab(session.lab);
    resetPicture(session.picture);
}

void loadScene(Session& session, ScenePreset preset) {
    preset(session.lab.scene);
    restartField(session);
}

void loadSceneRecords(Session& session, const Scene& from) {
    Scene& scene = session.lab.scene;
    scene.grid = from.grid;  // assigning the grid moves its generation on
    scene.sources = from.sources;
    scene.listener = from.listener;
    restartField(session);
}

namespace {

// The acoustic field from rest, and its sound from silence. Its frames still
// queued for the audio thread play out: the queue holds well under a tenth
// of a second.
void restartAcoustic(Session& session) {
    resetAcousticField(session.lab.acoustic);
    session.audio.fieldFeed.reset();
    AcousticRun& run = session.acoustic;
    run.ears.assign(2 * static_cast<std::size_t>(kMostAcousticStepsPerTick), 0.0f);
    run.steps = 0;
    run.picture.assign(kCellCount, 0.0);
}

}  // namespace

void restartField(Session& session) {
    resetField(session.lab.field);
    resetPicture(session.picture);
    if (isAcoustic(session.view.kind)) restartAcoustic(session);
    // The phases belong to the audio thread; it restarts them at its next block.
    session.audio.phaseResetRequested = true;
}

void setView(Session& session, ViewKind kind) {
    const ViewKind was = session.view.kind;
    if (was == kind) return;
    session.view.kind = kind;
    if (isAcoustic(was) && isAcoustic(kind)) {
        resetPicture(session.picture);  // a picture of the other display's scale
        return;
    }
    resetField(session.lab.field);
    resetPicture(session.picture);
    for (SoundSource& source : session.lab.scene.sources) source.phase = 0.0;
    // The listener hears the acoustic field instead of the mixer from the
    // next block.
    if (isAcoustic(kind)) restartAcoustic(session);
    session.audio.fieldSoundOn.store(isAcoustic(kind));
    // One block of silence ahead of the field's first samples: a run without
    // a device renders each tick's sound in whole blocks, up to a block
    // beyond what the tick produced, and would otherwise find a gap.
    if (isAcoustic(kind)) {
        static_assert(2 * kBlockFrames <= 2 * kMostAcousticStepsPerTick);
        session.audio.fieldSound.write(session.acoustic.ears.data(), kBlockFrames);
    }
}

void togglePause(Session& session) {
    session.clock.paused = !session.clock.paused;
    session.clock.stepsRequested = 0;
}

void requestStep(Session& session) {
    if (session.clock.paused) session.clock.stepsRequested += 1;
}

bool inSlowMotion(const Session& session) {
    return session.clock.slowMotion && session.view.kind == ViewKind::AcousticPressure;
}

}  // namespace varn
