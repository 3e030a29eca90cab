#include "app/session.hpp"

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

void restartField(Session& session) {
    resetField(session.lab.field);
    resetPicture(session.picture);
    // The phases belong to the audio thread; it restarts them at its next block.
    session.audio.phaseResetRequested = true;
}

void setView(Session& session, ViewKind kind) {
    const ViewKind was = session.view.kind;
    if (was == kind) return;
    session.view.kind = kind;
    if (isAcoustic(was) && isAcoustic(kind)) return;
    resetField(session.lab.field);
    resetPicture(session.picture);
    for (SoundSource& source : session.lab.scene.sources) source.phase = 0.0;
}

void togglePause(Session& session) {
    session.clock.paused = !session.clock.paused;
    session.clock.stepsRequested = 0;
}

void requestStep(Session& session) {
    if (session.clock.paused) session.clock.stepsRequested += 1;
}

}  // namespace varn
