#pragma once
// The speed of sound in the air the sliders describe.

namespace varn {

// Speed of sound in m/s for temperature t (degrees C) and relative humidity h (0..1).
double speedOfSound(double temperatureC, double humidity);

}  // namespace varn
