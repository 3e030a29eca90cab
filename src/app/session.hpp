#pragma once
// One running lab: the scene and its field, the picture of it, the sound, and
// the lock the UI thread's handlers share. The window program and the
// headless driver own one for the whole run; a test builds one in a line.

#include <mutex>

#include "audio/audio_engine.hpp"
#include "render/colourise.hpp"
#include "scene/presets.hpp"
#include "sim/lab.hpp"

namespace varn {

struct Session {
    // SceneLock: guards lab, picture and statusRefreshCounter, and the
    // window's pointer state. Taken by the UI thread's handlers, never by the
    // audio thread, never held across a modal loop. Lock order: SceneLock,
    // then AudioEngine::snapshotLock.
    std::mutex sceneLock;
    Lab lab;
    FieldPicture picture;
    int statusRefreshCounter = 0;
    AudioEngine audio;
};

// The first steps before any scene: an empty grid, a field at rest, a black
// picture and the tone table.
void prepareSession(Session& session);

// Replaces the scene with `preset` and starts what derives from it afresh:
// the field at rest, a black picture, and the mixer's oscillators restarted
// at its next block. The atmosphere stays. Caller holds SceneLock.
void loadScene(Session& session, ScenePreset preset);

}  // namespace varn
