#include "sim/impulse_response.hpp"

#include <algorithm>
#include <cmath>

#include "sim/acoustic_field.hpp"
#include "sim/acoustic_step.hpp"

namespace varn {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The pulse: a Blackman-windowed sinc, cut off at 2 kHz, 2*kHalf+1 taps at
// the step rate; its transition band (about 0.5 kHz wide) lies above 1.75 kHz.
constexpr int kHalf = 64;
constexpr double kCutoff = 2000.0;
constexpr int kWindowSteps = kAcousticStepRate / 20;  // 50 ms

std::vector<double> pulseTaps() {
    std::vector<double> taps(2 * kHalf + 1);
    const double wc = 2 * kPi * kCutoff / kAcousticStepRate;
    double sum = 0;
    for (int n = -kHalf; n <= kHalf; ++n) {
        double s, c, s2, c2, sw, cw;
        portableSinCos(wc * n, s, c);
        const double sinc = n == 0 ? wc / kPi : s / (kPi * n);
        portableSinCos(kPi * n / kHalf, sw, cw);
        portableSinCos(2 * kPi * n / kHalf, s2, c2);
        const double window = 0.42 + 0.5 * cw + 0.08 * c2;
        taps[static_cast<std::size_t>(n + kHalf)] = sinc * window;
        sum += sinc * window;
    }
    // Unit area: the pulse pushes out exactly 1 m^2 of volume per metre.
    for (double& t : taps) t /= sum;
    return taps;
}

}  // namespace

ImpulseResponse recordImpulseResponse(const Scene& scene, double maxSeconds, bool stopAtMinus60) {
    ImpulseResponse out;
    if (scene.sources.empty() || !scene.listener.present) return out;
    const long long wanted = std::max(0LL, static_cast<long long>(std::llround(maxSeconds * kAcousticStepRate)));
    const auto room = static_cast<std::size_t>(std::min<long long>(wanted, 60LL * kAcousticStepRate));
    out.left.reserve(room);
    out.right.reserve(room);

    AcousticField field;
    resetAcousticField(field);
    acoustic_detail::syncCoefficients(field, scene);
    const int cell = acoustic_detail::nearestPaddedCell(scene.sources[0].x, scene.sources[0].y);
    const std::vector<double> taps = pulseTaps();
    // A volume q dt injected in one step raises the cell's pressure by rho c^2 q dt / dx^2.
    const double scale = acoustic_detail::injectionScale(field) * kAcousticStepRate;

    double peakWindow = 0, window = 0;
    for (long long n = 0; static_cast<long long>(out.left.size()) < wanted; ++n) {
        acoustic_detail::stepField(field);
        if (n < static_cast<long long>(taps.size()))
            acoustic_detail::addPressure(field, cell, static_cast<float>(scale * taps[static_cast<std::size_t>(n)]));
        float l, r;
        acoustic_detail::readEars(field, scene.listener, l, r);
        // The pulse's centre leaves at step kHalf: that is time zero.
        if (n < kHalf) continue;
        out.left.push_back(l);
        out.right.push_back(r);
        window += double(l) * l + double(r) * r;
        if (out.left.size() % kWindowSteps == 0) {
            peakWindow = std::max(peakWindow, window);
            if (stopAtMinus60 && peakWindow > 0 && window < 1e-6 * peakWindow) break;
            window = 0;
        }
    }
    return out;
}

}  // namespace varn
