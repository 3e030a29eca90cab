#include "sim/reverberation.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>

namespace varn {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPrototypeOrder = 3;  // each band-pass has twice as many poles
constexpr double kFitStartDb = -5.0;
// How far above the noise floor the decay must still be where a fit ends.
constexpr double kNoiseGuardDb = 10.0;
// The tail taken for the noise floor.
constexpr double kTailFraction = 0.1;
// Shortest response a band is read from: this many periods of its centre,
// and never under kMinimumSeconds.
constexpr double kMinimumPeriods = 25.0;
constexpr double kMinimumSeconds = 0.1;
// The top band edge stays this far below Nyquist, where the bilinear
// transform has not yet squeezed the band out of shape.
constexpr double kHighestEdgeOfRate = 0.45;

struct Biquad {
    double b0, b1, b2, a1, a2;
};

using BandPass = std::array<Biquad, kPrototypeOrder>;

// The analog Butterworth low-pass turned into a band-pass between the
// prewarped edges, then into z by the bilinear transform. Every section has
// one zero at z = 1 and one at z = −1, and a gain of 1 at the band's centre,
// so the cascade has too.
BandPass designBandPass(double centreHz, double sampleRate) {
    using C = std::complex<double>;
    const double twoFs = 2.0 * sampleRate;
    const double w1 = twoFs * std::tan(kPi * centreHz / std::sqrt(2.0) / sampleRate);
    const double w2 = twoFs * std::tan(kPi * centreHz * std::sqrt(2.0) / sampleRate);
    const double w0 = std::sqrt(w1 * w2);
    const double bandwidth = w2 - w1;
    const double omega0 = 2.0 * std::atan(w0 / twoFs);  // the centre, digital
    const C e1 = std::polar(1.0, -omega0);
    const C e2 = std::polar(1.0, -2.0 * omega0);

    BandPass sections{};
    int count = 0;
    for (int k = 0; k < kPrototypeOrder; ++k) {
        const C p = std::polar(1.0, kPi * (2.0 * k + kPrototypeOrder + 1) / (2.0 * kPrototypeOrder));
        // s² − p·B·s + w0² = 0 for the band-pass poles; of each conjugate
        // pair, the one above the real axis.
        const C half = p * bandwidth / 2.0;
        const C root = std::sqrt(half * half - w0 * w0);
        for (const C s : {half + root, half - root}) {
            if (s.imag() <= 0.0 || count == kPrototypeOrder) continue;
            const C z = (twoFs + s) / (twoFs - s);
            Biquad& q = sections[count++];
            q.a1 = -2.0 * z.real();
            q.a2 = std::norm(z);
            const double gain = std::abs((1.0 + q.a1 * e1 + q.a2 * e2) / (1.0 - e2));
            q.b0 = gain;
            q.b1 = 0.0;
            q.b2 = -gain;
        }
    }
    return sections;
}

void runForwards(const BandPass& sections, std::vector<double>& x) {
    for (const Biquad& q : sections) {
        double s1 = 0.0;
        double s2 = 0.0;
        for (double& v : x) {
            const double y = q.b0 * v + s1;
            s1 = q.b1 * v - q.a1 * y + s2;
            s2 = q.b2 * v - q.a2 * y;
            v = y;
        }
    }
}

// The decay time from the line through the energy decay curve (in dB) from
// kFitStartDb down to fitEndDb, extrapolated to −60 dB; or why not.
DecayTime fitDecay(const std::vector<double>& edc, double noisePerSample, std::size_t tailStart,
                   double sampleRate, double fitEndDb) {
    const std::string tooLittle =
        "decays less than " + std::to_string(static_cast<int>(std::lround(-fitEndDb))) + " dB";
    const double total = edc.front();
    const double startLevel = total * std::pow(10.0, kFitStartDb / 10.0);
    const double endLevel = total * std::pow(10.0, fitEndDb / 10.0);
    std::size_t first = 0;
    while (first < edc.size() && edc[first] > startLevel) ++first;
    std::size_t last = first;
    while (last < edc.size() && edc[last] > endLevel) ++last;
    if (last >= tailStart) return {std::nullopt, tooLittle};
    if (last - first < 2) return {std::nullopt, "response too short"};

    // Least squares, about the means so that the sums keep their digits.
    const double n = static_cast<double>(last - first + 1);
    double meanT = 0.0;
    double meanL = 0.0;
    for (std::size_t t = first; t <= last; ++t) {
        meanT += static_cast<double>(t);
        meanL += 10.0 * std::log10(std::max(edc[t], 1e-300) / total);
    }
    meanT /= n;
    meanL /= n;
    double stt = 0.0;
    double stl = 0.0;
    for (std::size_t t = first; t <= last; ++t) {
        const double dt = static_cast<double>(t) - meanT;
        stt += dt * dt;
        stl += dt * (10.0 * std::log10(std::max(edc[t], 1e-300) / total) - meanL);
    }
    const double slope = stl / stt;  // dB per sample
    if (!(slope < 0.0)) return {std::nullopt, "does not decay"};

    // On an exponential decay the energy per sample where the fit ends is
    // the curve's level there times its rate of fall, ln 10 / 10 · |slope|.
    const double energyAtEnd = edc[last] * (-slope) * std::log(10.0) / 10.0;
    if (energyAtEnd < noisePerSample * std::pow(10.0, kNoiseGuardDb / 10.0)) return {std::nullopt, tooLittle};
    return {-60.0 / slope / sampleRate, {}};
}

BandReverberation bandTimes(const std::vector<float>& response, int sampleRate, int centreHz) {
    BandReverberation band{centreHz, {}, {}};
    auto none = [&](const std::string& why) {
        band.t20 = {std::nullopt, why};
        band.t30 = {std::nullopt, why};
        return band;
    };
    const double rate = static_cast<double>(sampleRate);
    if (sampleRate <= 0 || centreHz * std::sqrt(2.0) >= kHighestEdgeOfRate * rate)
        return none("sample rate too low for this band");
    const double seconds = static_cast<double>(response.size()) / rate;
    if (seconds < std::max(kMinimumSeconds, kMinimumPeriods / centreHz)) return none("response too short");

    const std::vector<double> y = octaveBand(response, sampleRate, centreHz);
    const std::size_t size = y.size();
    const std::size_t tailStart = size - std::max<std::size_t>(1, static_cast<std::size_t>(kTailFraction * size));
    double tailEnergy = 0.0;
    for (std::size_t t = tailStart; t < size; ++t) tailEnergy += y[t] * y[t];
    const double noisePerSample = tailEnergy / static_cast<double>(size - tailStart);

    // Schroeder's backward integration, less the noise floor's share of each
    // sample, which would otherwise hold the curve's end up.
    std::vector<double> edc(size);
    double sum = 0.0;
    for (std::size_t t = size; t-- > 0;) {
        sum += y[t] * y[t] - noisePerSample;
        edc[t] = sum;
    }
    if (!(edc.front() > 0.0) || !std::isfinite(edc.front()))
        return none(noisePerSample > 0.0 ? "no decay above the noise floor" : "no sound in this band");
    band.t20 = fitDecay(edc, noisePerSample, tailStart, rate, -25.0);
    band.t30 = fitDecay(edc, noisePerSample, tailStart, rate, -35.0);
    return band;
}

}  // namespace

std::vector<double> octaveBand(const std::vector<float>& response, int sampleRate, double centreHz) {
    const BandPass sections = designBandPass(centreHz, static_cast<double>(sampleRate));
    std::vector<double> x(response.begin(), response.end());
    runForwards(sections, x);
    std::reverse(x.begin(), x.end());
    runForwards(sections, x);
    std::reverse(x.begin(), x.end());
    return x;
}

std::vector<BandReverberation> reverberationTimes(const std::vector<float>& response, int sampleRate) {
    std::vector<BandReverberation> bands;
    bands.reserve(kReverberationBands.size());
    for (const int centre : kReverberationBands) bands.push_back(bandTimes(response, sampleRate, centre));
    return bands;
}

}  // namespace varn
