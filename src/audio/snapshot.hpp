#pragma once
// What the simulation publishes for the audio thread at the end of every step.

#include <vector>

#include "scene/entities.hpp"
#include "sim/field_buffers.hpp"

namespace varn {

struct StereoGain {
    double left = 0.0;
    double right = 0.0;
};

struct AudioSnapshot {
    bool listenerPresent = false;
    double listenerX = 0.0;
    double listenerY = 0.0;
    double temperatureC = Atmosphere{}.temperatureC;
    double humidity = Atmosphere{}.humidity;
    double pickupLeft = 0.0;
    double pickupRight = 0.0;
    SourceList sources;
    std::vector<StereoGain> gains;
};

struct Pickup {
    double left = 0.0;
    double right = 0.0;
};

struct Lab;
struct AudioEngine;

// Field pressure beside the listener's ears; zero when no listener is present.
Pickup listenerPickup(const PressureField& field, const Listener& listener);

// After each step, from the thread that steps the scene: what the mixer needs
// of the scene and the field, handed to the audio thread, with `volume` as
// the master volume.
// Without `fieldPickup` the published pickup is zero: in the visible-waves
// view the field moves at a visual frequency of a hertz or two, which in the
// sound would only be an inaudible rumble, while the sources themselves are
// still heard at their real pitch through the gains and the mixer.
void publishAudioSnapshot(const Lab& lab, AudioEngine& audio, double volume,
                          bool fieldPickup = true);

}  // namespace varn
