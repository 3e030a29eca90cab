// The 12 kHz to 48 kHz interpolator against the signals it must carry: a
// tone in the passband comes out as the same tone at four times the rate,
// delayed by the stated group delay; its images lie 80 dB down; a constant
// comes out unchanged; and the bits are the same whichever way the input is
// split into calls, and on every machine.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/upsampler.hpp"
#include "support/fnv1a.hpp"

namespace varn {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInRate = 12000.0;
constexpr double kOutRate = 48000.0;

std::vector<float> upsample(const std::vector<float>& in) {
    Upsampler4 up;
    std::vector<float> out(4 * in.size());
    up.process(in.data(), static_cast<int>(in.size()), 1, out.data(), 1);
    return out;
}

std::vector<float> tone(double frequency, double amplitude, double phase, int frames) {
    std::vector<float> in(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        in[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency * i / kInRate + phase));
    return in;
}

// Amplitude of the component at `frequency` over out[from, from + count):
// exact when the stretch holds a whole number of its periods.
double amplitudeAt(const std::vector<float>& out, int from, int count, double frequency) {
    double re = 0.0;
    double im = 0.0;
    for (int n = 0; n < count; ++n) {
        const double w = 2.0 * kPi * frequency * n / kOutRate;
        re += out[from + n] * std::cos(w);
        im += out[from + n] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / count;
}

TEST(Upsampler, APassbandToneComesOutAsTheSameToneDelayed) {
    // Up to the top of the passband: every output sample on the ideal
    // band-limited tone, at the 48 kHz sample's own time less the delay.
    for (const double frequency : {50.0, 1000.0, 1600.0, 3000.0, 4500.0}) {
        const double amplitude = 0.8;
        const double phase = 0.3;
        const std::vector<float> out = upsample(tone(frequency, amplitude, phase, 3000));
        double worst = 0.0;
        for (int n = 400; n < static_cast<int>(out.size()); ++n) {
            const double t = (n - kUpsamplerDelayFrames) / kOutRate;
            const double ideal = amplitude * std::sin(2.0 * kPi * frequency * t + phase);
            worst = std::max(worst, std::fabs(out[n] - ideal));
        }
        // 1e-3 of the amplitude is 0.009 dB: well within 0.1 dB, and a
        // delay off by one frame would miss by 13 % even at 1 kHz.
        EXPECT_LT(worst, 1e-3 * amplitude) << frequency << " Hz";
    }
}

TEST(Upsampler, ImagesOfPassbandTonesLie80DbDown) {
    // One second of output after the filter has filled: 1 Hz bins, so every
    // tone and image sits on a bin of its own.
    const int from = 4800;
    const int count = 48000;
    for (const double frequency : {1000.0, 3000.0, 4500.0}) {
        const std::vector<float> out = upsample(tone(frequency, 1.0, 0.0, (from + count) / 4));
        const double level = amplitudeAt(out, from, count, frequency);
        EXPECT_NEAR(20.0 * std::log10(level), 0.0, 0.01) << frequency << " Hz";
        // The images of a 12 kHz signal, folded into 0..24 kHz at 48 kHz.
        for (const double image : {kInRate - frequency, kInRate + frequency, 2.0 * kInRate - frequency}) {
            const double db = 20.0 * std::log10(amplitudeAt(out, from, count, image) / level);
            EXPECT_LT(db, -80.0) << frequency << " Hz, image at " << image << " Hz";
        }
    }
}

TEST(Upsampler, AConstantComesOutUnchangedOnEveryPhase) {
    for (const float level : {1.0f, -0.37f, 1000.0f}) {
        const std::vector<float> out = upsample(std::vector<float>(200, level));
        // Once the filter has seen 24 inputs, every output is the constant.
        for (std::size_t n = 4 * 24; n < out.size(); ++n) ASSERT_NEAR(out[n] / level, 1.0, 1e-6) << n;
    }
}

TEST(Upsampler, EveryFourthOutputIsAnInputSample) {
    const std::vector<float> in = tone(2345.0, 0.9, 1.0, 500);
    const std::vector<float> out = upsample(in);
    for (std::size_t i = 0; i + kUpsamplerDelayFrames / 4 < in.size(); ++i)
        ASSERT_EQ(out[4 * i + kUpsamplerDelayFrames], in[i]) << i;
}

// Irregular input from integer arithmetic alone (so that it has the same
// bits on every machine): noise from a fixed-seed generator, then a step.
std::vector<float> testSignal(int frames) {
    std::vector<float> in(static_cast<std::size_t>(frames));
    std::uint32_t state = 12345u;
    for (int i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) / (1 << 23);
        in[i] = 0.6f * noise + (i > frames / 3 ? 0.25f : 0.0f);
    }
    return in;
}

TEST(Upsampler, TheSameBitsHoweverTheInputIsSplitAndAfterAReset) {
    const std::vector<float> in = testSignal(3000);
    const std::vector<float> whole = upsample(in);
    Upsampler4 up;
    // Garbage first, to show the reset forgets it.
    std::vector<float> scratch(4 * 100);
    up.process(in.data() + 5, 100, 1, scratch.data(), 1);
    up.reset();
    // Pieces that cross the filter's internal chunks at odd places, the
    // output strided into the left lane of a stereo buffer.
    std::vector<float> stereo(2 * whole.size(), -7.0f);
    const int pieces[] = {1, 0, 255, 2, 300, 700, 23, 1719};
    int at = 0;
    for (const int piece : pieces) {
        up.process(in.data() + at, piece, 1, stereo.data() + 2 * 4 * at, 2);
        at += piece;
    }
    ASSERT_EQ(at, 3000);
    for (std::size_t n = 0; n < whole.size(); ++n) {
        ASSERT_EQ(stereo[2 * n], whole[n]) << n;
        ASSERT_EQ(stereo[2 * n + 1], -7.0f) << n;
    }
}

// The coefficient table and an output, as an x86-64 build gives them: the
// table is worked out by the compiler with + − × ÷ alone and the filter adds
// in a fixed order, so the aarch64 and wasm builds must match to the bit.
TEST(Upsampler, TheBitsAreThoseOfAnX86Build) {
    testing::Fnv1a table;
    table.add(&upsampler_design::kCoefficients, sizeof upsampler_design::kCoefficients);
    testing::Fnv1a output;
    const std::vector<float> out = upsample(testSignal(5000));
    output.add(out.data(), out.size() * sizeof(float));
    EXPECT_EQ(table.h, 18188969990277842987ull);
    EXPECT_EQ(output.h, 14333048615604650908ull);
}

}  // namespace
}  // namespace varn
