#pragma once
// The clock of the program, free of any window: one call per 33 ms timer tick.

#include "scene/entities.hpp"

namespace varn {

struct Session;
struct Scene;

struct TickRepaint {
    bool fieldView = false;
    bool statusBar = false;
};

// What the window reads from its sliders and the keyboard at each tick.
struct TickInputs {
    double temperatureC = 17.8;
    double humidity = 0.7;
    double speedBoost = 3.6;
    MoveKeys keys;
    double volume = 0.92;
};

// Atmosphere and held keys in, then each layer once: the field steps (sim),
// the mixer's snapshot is published (audio), the picture is coloured
// (render). Caller holds SceneLock.
TickRepaint onTick(Session& session, const TickInputs& inputs);
void onMovementKey(Scene& scene, MoveKeys keys);

}  // namespace varn
