#pragma once
// Four times the sample rate, 12 kHz to 48 kHz: a linear-phase polyphase FIR
// interpolator, one channel per instance. The images of a 12 kHz signal lie
// from 6 kHz up; the filter keeps 0..4.5 kHz flat within a thousandth of a dB
// and holds everything from 7.5 kHz up 90 dB down. Between 4.5 and 7.5 kHz it
// rolls off (−6 dB at 6 kHz): an input tone there leaves a weakened image.
//
// Why not a resampling library: the coefficients come from a constexpr table
// worked out with + − × ÷ alone, and the filter runs in plain double loops
// with no fused multiply-add, so the x86-64, aarch64 and wasm builds hear the
// same bits.

#include <array>
#include <vector>

namespace varn {

inline constexpr int kUpsampleFactor = 4;

namespace upsampler_design {

// Input samples the windowed sinc reaches on each side of its centre.
inline constexpr int kHalfSpan = 12;
// Taps per output phase: 2 · kHalfSpan (phase 0's two end taps fall on zeros
// of the sinc, so the 97-tap prototype fits 4 phases of 24).
inline constexpr int kPhaseTaps = 2 * kHalfSpan;
inline constexpr int kCentre = kUpsampleFactor * kHalfSpan;  // of the prototype, in output samples
// The Kaiser window's shape, chosen for the deepest stopband from 7.5 kHz
// (−90 dB); a larger β widens the roll-off past 7.5 kHz, a smaller one
// raises the sidelobes.
inline constexpr double kKaiserBeta = 9.0;

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kHalfRootTwo = 0.70710678118654752440;

// I0(√v), the modified Bessel function of the first kind, by its power
// series in v/4; 60 terms carry it to double precision for v up to 400.
constexpr double besselI0OfRoot(double v) {
    const double q = v / 4.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k <= 60; ++k) {
        term = term * q / (static_cast<double>(k) * static_cast<double>(k));
        sum = sum + term;
    }
    return sum;
}

// The prototype low-pass at n output samples from its centre: sin(πn/4)/(πn/4)
// under a Kaiser window. sin(πn/4) takes only the values 0, ±1 and ±√2/2, so no
// sine is evaluated.
constexpr double prototypeTap(int n) {
    if (n == 0) return 1.0;
    constexpr double kSines[8] = {0.0, kHalfRootTwo, 1.0, kHalfRootTwo, 0.0, -kHalfRootTwo, -1.0, -kHalfRootTwo};
    const int octant = ((n % 8) + 8) % 8;
    const double sinc = kSines[octant] / (kPi * static_cast<double>(n) / 4.0);
    const double r = static_cast<double>(n) / kCentre;
    const double beta2 = kKaiserBeta * kKaiserBeta;
    return sinc * (besselI0OfRoot(beta2 * (1.0 - r * r)) / besselI0OfRoot(beta2));
}

// coefficients[j][p]: output phase p's weight of the input j places after the
// oldest one in the filter's reach (j = kPhaseTaps − 1 is the newest input).
// Each phase is scaled to sum to 1, so a constant comes out unchanged on
// every output sample (phase 0 is a single 1 already: the input itself).
using CoefficientTable = std::array<std::array<double, kUpsampleFactor>, kPhaseTaps>;

constexpr CoefficientTable coefficients() {
    CoefficientTable table{};
    for (int p = 0; p < kUpsampleFactor; ++p) {
        // Output 4i + p sums h[4m + p] · x[i − m]; m counts back from the newest input.
        double sum = 0.0;
        for (int m = 0; m < kPhaseTaps; ++m) sum = sum + prototypeTap(kUpsampleFactor * m + p - kCentre);
        for (int m = 0; m < kPhaseTaps; ++m)
            table[kPhaseTaps - 1 - m][p] = prototypeTap(kUpsampleFactor * m + p - kCentre) / sum;
    }
    return table;
}

inline constexpr CoefficientTable kCoefficients = coefficients();

}  // namespace upsampler_design

// Output frame n carries the input at time (n − kUpsamplerDelayFrames) / 4
// input steps: the filter's group delay, in 48 kHz frames. Every fourth output
// from then on is an input sample exactly.
inline constexpr int kUpsamplerDelayFrames = upsampler_design::kCentre;

class Upsampler4 {
public:
    Upsampler4() { reset(); }

    // Forgets every input so far: what follows starts from silence.
    void reset();

    // Writes 4 · inFrames samples to out[0], out[outStride], … from
    // in[0], in[inStride], …; the filter carries on across calls. Allocates
    // nothing; any inFrames ≥ 0.
    void process(const float* in, int inFrames, int inStride, float* out, int outStride);

private:
    static constexpr int kHistory = upsampler_design::kPhaseTaps - 1;
    static constexpr int kChunk = 256;
    // The last kHistory inputs, then the chunk being worked on.
    std::array<double, kHistory + kChunk> window_{};
};

// A whole recording of two channels at 12 kHz, brought to 48 kHz with the
// filter's delay taken out: frame 0 of the result is input sample 0. Left and
// right interleaved, 4 · left.size() frames (right as long as left).
std::vector<float> upsampleRecording(const std::vector<float>& left, const std::vector<float>& right);

}  // namespace varn
