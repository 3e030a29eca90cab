#pragma once
// The clock of the program, free of any window: one call per 33 ms timer tick.

#include "scene/entities.hpp"

namespace varn {

struct Lab;
struct AudioEngine;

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

// Caller holds SceneLock.
TickRepaint onTick(Lab& lab, AudioEngine& audio, const TickInputs& inputs);
void onMovementKey(Lab& lab, MoveKeys keys);

}  // namespace varn
