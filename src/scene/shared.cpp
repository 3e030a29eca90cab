#include "scene/shared.hpp"

namespace varn {

double speedOfSound(double temperatureC, double humidity) {
    // Linear in temperature; humidity adds a small correction that is kept
    // within a plausible band so extreme slider values stay physical.
    const double humidityFactor =
        clamp(1.0 + (temperatureC - 10.0) * humidity * 0.0016, 0.998, 1.012);
    return (331.3 + 0.606 * temperatureC) * humidityFactor;
}

double sliderValue(int position, int min, int max, double lo, double hi) {
    if (max <= min) return lo;
    // In double so that no int range can overflow the subtraction.
    const double fraction = (static_cast<double>(position) - static_cast<double>(min)) /
                            (static_cast<double>(max) - static_cast<double>(min));
    return lo + (hi - lo) * clamp(fraction, 0.0, 1.0);
}

}  // namespace varn
