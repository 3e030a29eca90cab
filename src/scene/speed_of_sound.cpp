#include "scene/speed_of_sound.hpp"

#include "base/clamp.hpp"

namespace varn {

double speedOfSound(double temperatureC, double humidity) {
    // Linear in temperature; humidity adds a small correction that is kept
    // within a plausible band so extreme slider values stay physical.
    const double humidityFactor =
        clamp(1.0 + (temperatureC - 10.0) * humidity * 0.0016, 0.998, 1.012);
    return (331.3 + 0.606 * temperatureC) * humidityFactor;
}

}  // namespace varn
