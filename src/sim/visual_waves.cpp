#include "sim/visual_waves.hpp"

#include <cmath>

#include "scene/entities.hpp"
#include "base/clamp.hpp"
#include "sim/field_step.hpp"

namespace varn {

double visualWavelength(double frequency) {
    const double t = clamp(std::log(frequency / kVisualLowestPitch) /
                               std::log(kVisualHighestPitch / kVisualLowestPitch),
                           0.0, 1.0);
    return kVisualLongestWavelength *
           std::pow(kVisualShortestWavelength / kVisualLongestWavelength, t);
}

double fieldWaveSpeed(const Atmosphere& air, double dt) {
    // The step's k is the squared Courant number, capped below its stability
    // limit; its root is the distance in cells a wave moves in one step.
    const StepCoefficients co = stepCoefficients(air.temperatureC, air.humidity, air.speedBoost, dt);
    return std::sqrt(co.waveCoefficient) / dt;
}

double visualFrequency(double frequency, double waveSpeed) {
    return waveSpeed / visualWavelength(frequency);
}

}  // namespace varn
