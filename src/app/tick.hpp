#pragma once
// The clock of the program, free of any window: one call per 33 ms timer tick.

#include "app/controls.hpp"
#include "app/sidebar.hpp"
#include "scene/entities.hpp"
#include "sim/acoustic_field.hpp"

namespace varn {

struct Session;
struct Scene;

struct TickRepaint {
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

// Whether a tick colours the picture. A caller that reads no picture of this
// tick (the headless driver between the ones it writes) may leave the last
// one standing: the field's picture is worked out from the field alone, so
// the next one drawn is the same either way. The visible-waves view draws
// every tick regardless, since its exposure follows each picture.
enum class TickPicture { Draw, Skip };

// The acoustic view steps its field as fast as the sound device takes its
// ears' samples (the window's timer is 33 ms, not a thirtieth of a second, so
// counting ticks would drift): each tick tops the queue to the audio thread up
// to kFieldSoundLead frames at 48 kHz. Without a device, a tick is a
// thirtieth of a second of the field, as in the other views.
inline constexpr int kFieldSoundLead = 3072;
// A tick that comes late catches up by at most this many steps, so a stall of
// the window is heard as a gap, not as a tick that takes ever longer.
inline constexpr int kMostAcousticStepsPerTick = 3 * kAcousticStepsPerTick;

// Atmosphere and held keys in, then each layer once: the field steps (sim),
// unless session.clock holds it, the mixer's snapshot is published (audio),
// the picture is coloured (render).
TickRepaint onTick(Session& session, const TickInputs& inputs,
                   TickPicture picture = TickPicture::Draw);
void onMovementKey(Scene& scene, MoveKeys keys);

}  // namespace varn
