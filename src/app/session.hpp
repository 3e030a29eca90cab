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

// How the field is shown. Changed only through setVisibleWaves.
struct ViewSettings {
    // The teaching view: sources drive the field at a visual frequency that
    // follows their pitch, the picture is exposed to the waves' level, and
    // the field's pickup stays out of the sound. Off: the ordinary lab.
    bool visibleWaves = false;
};

// Pause and single step. A paused tick does all a tick does (atmosphere,
// held keys, the sound's snapshot, the picture of any edit) but step the field.
struct FieldClock {
    bool paused = false;
    // Steps asked for while paused, taken one per tick.
    int stepsRequested = 0;
};

struct Session {
    // SceneLock: guards lab, picture and statusRefreshCounter, and the
    // window's pointer state. Taken by the UI thread's handlers, never by the
    // audio thread, never held across a modal loop. Lock order: SceneLock,
    // then AudioEngine::snapshotLock.
    std::mutex sceneLock;
    Lab lab;
    FieldPicture picture;
    int statusRefreshCounter = 0;
    ViewSettings view;  // guarded by SceneLock
    FieldClock clock;   // guarded by SceneLock
    AudioEngine audio;
};

// The first steps before any scene: an empty grid, a field at rest, a black
// picture and the tone table.
void prepareSession(Session& session);

// Replaces the scene with `preset` and starts what derives from it afresh:
// the field at rest, a black picture, and the mixer's oscillators restarted
// at its next block. The atmosphere stays. Caller holds SceneLock.
void loadScene(Session& session, ScenePreset preset);

// Takes the walls, sources and listener of `from` (a scene file's) in place
// of the scene's and restarts as loadScene does. The atmosphere stays: the
// window's sliders or the run's options set it at every tick. Caller holds
// SceneLock.
void loadSceneRecords(Session& session, const Scene& from);

// What loadScene restarts: the field at rest, a black picture and the
// mixer's oscillators at its next block. Caller holds SceneLock.
void restartField(Session& session);

// Turns the visible-waves view on or off. A field driven one way is no
// start for the other, so a change restarts the field from rest, blackens the
// picture and starts every source's sine drive at phase zero; the scene and
// the sound stay. Setting the view it already has changes nothing. Caller
// holds SceneLock.
void setVisibleWaves(Session& session, bool on);

// Pauses a running field or resumes a paused one; a resumed field forgets any
// step not yet taken. Caller holds SceneLock.
void togglePause(Session& session);

// While paused, lets the field take one more step at the next tick; running,
// does nothing. Caller holds SceneLock.
void requestStep(Session& session);

}  // namespace varn
