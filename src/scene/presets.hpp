#pragma once
// The scene-wide reset and the built-in scenes. Callers hold SceneLock.

namespace varn {

struct Lab;
struct AudioEngine;

// Empty grid, no sources, listener absent, buffers zeroed, and a request that
// the mixer restart its oscillators. Atmosphere and UI state are untouched.
void clearScene(Lab& lab, AudioEngine& audio);

void loadOpenScene(Lab& lab, AudioEngine& audio);
void loadRoomScene(Lab& lab, AudioEngine& audio);
void loadCorridorScene(Lab& lab, AudioEngine& audio);
void loadDemoScene(Lab& lab, AudioEngine& audio);

}  // namespace varn
