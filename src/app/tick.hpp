#pragma once
// The clock of the program, free of any window: one call per 33 ms timer tick.

#include "app/controls.hpp"
#include "app/sidebar.hpp"
#include "scene/entities.hpp"

namespace varn {

struct Session;
struct Scene;

struct TickRepaint {
    bool fieldView = false;
    bool statusBar = false;
};

// What the window reads from its sliders and the keyboard at each tick; by
// default the sliders' start values.
struct TickInputs {
    double temperatureC = sliderStartValue(kTemperatureSlider);
    double humidity = sliderStartValue(kHumiditySlider);
    double speedBoost = sliderStartValue(kBoostSlider);
    MoveKeys keys;
    double volume = sliderStartValue(kVolumeSlider);
};

// The atmosphere and volume sliders as they stand now, with the held keys.
TickInputs tickInputsFrom(const Controls& controls, MoveKeys keys);

// Atmosphere and held keys in, then each layer once: the field steps (sim),
// unless session.clock holds it, the mixer's snapshot is published (audio),
// the picture is coloured (render). Caller holds SceneLock.
TickRepaint onTick(Session& session, const TickInputs& inputs);
void onMovementKey(Scene& scene, MoveKeys keys);

}  // namespace varn
