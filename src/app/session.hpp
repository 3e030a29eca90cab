#pragma once
// One running lab: the scene and its field, the picture of it and the sound.
// The window program and the headless driver own one for the whole run; a
// test builds one in a line.

#include "app/bench.hpp"
#include "app/view_kind.hpp"
#include "audio/audio_engine.hpp"
#include "render/colourise.hpp"
#include "scene/presets.hpp"
#include "sim/lab.hpp"

#include <vector>

namespace varn {

// Changed only through setView.
struct ViewSettings {
    ViewKind kind = ViewKind::HeatMap;
};

// Pause and single step. A paused tick does all a tick does (atmosphere,
// held keys, the sound's snapshot, the picture of any edit) but step the field.
struct FieldClock {
    bool paused = false;
    // Steps asked for while paused, taken one per tick.
    int stepsRequested = 0;
    // The acoustic pressure display at one step a tick (1/400 of real time),
    // so a wavefront can be followed by eye. Its sound would be a 30 Hz
    // buzz, so none is fed meanwhile. The other displays ignore it.
    bool slowMotion = false;
};

// The acoustic view's side of a session: what its last tick heard and the
// working arrays its ticks reuse, sized when the view is chosen.
struct AcousticRun {
    std::vector<float> ears;      // left, right for each step the last tick took
    int steps = 0;                // the steps the last tick took
    std::vector<double> picture;  // the level or pressure map being drawn
};

struct Session {
    // Everything here but `audio` belongs to the thread that ticks the
    // session (the window's, or the headless run); the audio thread reads
    // only what `audio` hands over to it.
    Lab lab;
    FieldPicture picture;
    int statusRefreshCounter = 0;
    ViewSettings view;
    AcousticRun acoustic;
    FieldClock clock;
    Bench bench;
    AudioEngine audio;
};

// The first steps before any scene: an empty grid, a field at rest, a black
// picture and the tone table.
void prepareSession(Session& session);

// Replaces the scene with `preset` and starts what derives from it afresh:
// the field at rest, a black picture, and the mixer's oscillators restarted
// at its next block. The atmosphere stays.
void loadScene(Session& session, ScenePreset preset);

// Takes the walls, sources and listener of `from` (a scene file's) in place
// of the scene's and restarts as loadScene does. The atmosphere stays: the
// window's sliders or the run's options set it at every tick.
void loadSceneRecords(Session& session, const Scene& from);

// What loadScene restarts: the field at rest, a black picture and the
// mixer's oscillators at its next block.
void restartField(Session& session);

// Switches the view. A field driven one way is no start for another, so a
// change of simulation restarts the field from rest, blackens the picture and
// starts every source's sine drive at phase zero; the scene stays. Between the
// acoustic view's two displays only the picture changes. Setting the view it
// already has changes nothing.
void setView(Session& session, ViewKind kind);

// Pauses a running field or resumes a paused one; a resumed field forgets any
// step not yet taken.
void togglePause(Session& session);

// While paused, lets the field take one more step at the next tick; running,
// does nothing.
void requestStep(Session& session);

// Whether the field runs in slow motion now: asked for, in the acoustic
// pressure display.
bool inSlowMotion(const Session& session);

}  // namespace varn
