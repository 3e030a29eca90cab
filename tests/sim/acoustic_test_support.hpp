#pragma once
// Small pieces the acoustic view's physics tests share: scenes, pulses and a
// lock-in amplifier that reads one frequency's amplitude out of a signal.

#include <cmath>
#include <complex>

#include "scene/presets.hpp"
#include "scene/scene.hpp"
#include "scene/speed_of_sound.hpp"
#include "sim/acoustic_field.hpp"

namespace varn::acoustic_testing {

inline constexpr double kPi = 3.14159265358979323846;

// No walls, no sources, no listener; 20 C, dry enough air.
inline Scene emptyScene() {
    Scene scene;
    clearScene(scene);
    scene.atmosphere.temperatureC = 20.0;
    scene.atmosphere.humidity = 0.5;
    return scene;
}

inline double soundSpeedOf(const Scene& scene) {
    return speedOfSound(scene.atmosphere.temperatureC, scene.atmosphere.humidity);
}

// A smooth pressure bump (Gaussian, `sigma` cells) at rest: a pulse that
// spreads out as a ring, its spectrum well inside what the grid carries.
inline void placeBump(AcousticField& field, double x0, double y0, double sigma, double peak = 1.0) {
    const int reach = static_cast<int>(std::ceil(4 * sigma));
    for (int y = static_cast<int>(y0) - reach; y <= static_cast<int>(y0) + reach; ++y)
        for (int x = static_cast<int>(x0) - reach; x <= static_cast<int>(x0) + reach; ++x) {
            const double r2 = (x - x0) * (x - x0) + (y - y0) * (y - y0);
            setAcousticPressure(field, x, y, peak * std::exp(-r2 / (2 * sigma * sigma)));
        }
}

// Complex amplitude of one frequency in a sampled signal (fed one sample per
// step); over a whole number of periods it ignores DC, drift and other tones.
class LockIn {
public:
    explicit LockIn(double frequency) : w_(2 * kPi * frequency / kAcousticStepRate) {}
    void add(long long step, double value) {
        sum_ += value * std::complex<double>(std::cos(w_ * step), -std::sin(w_ * step));
        ++n_;
    }
    // Peak amplitude of the tone.
    double amplitude() const { return n_ == 0 ? 0 : 2 * std::abs(sum_) / n_; }
    std::complex<double> phasor() const { return n_ == 0 ? 0 : 2.0 * sum_ / double(n_); }

private:
    double w_;
    std::complex<double> sum_{0, 0};
    long long n_ = 0;
};

}  // namespace varn::acoustic_testing
