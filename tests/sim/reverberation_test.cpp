// Reverberation times against decays whose times are known in closed form:
// noise whose amplitude falls 60 dB in T60 has T20 = T30 = T60 in every
// band; a sum of two such decays has the times of the least-squares line
// through its analytic decay curve; and what cannot be read says why.
//
// One decay of noise gives times scattered about the true one, the more the
// narrower the band and the shorter the decay: in the 125 Hz band a T20 of
// 1.2 s comes out with a spread (one standard deviation) of 9 %, at 1 kHz of
// 3 %. So the noise cases take the mean over many decays of different seeds,
// which must come within 5 %; the tone case, with nothing random in it,
// must do so in each band from one response.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/reverberation.hpp"

namespace varn {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn10 = 2.302585092994046;

// Uniform noise in [−1, 1) from a fixed-seed generator.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    double next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / (1 << 23) - 1.0;
    }

private:
    std::uint32_t state_;
};

// The amplitude of a decay of `t60` seconds, t seconds in: −60 dB at t60.
double envelope(double t60, double t) { return std::exp(-3.0 * kLn10 * t / t60); }

std::vector<float> decayingNoise(double t60, double seconds, int rate, std::uint32_t seed) {
    Noise noise(seed);
    std::vector<float> h(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < h.size(); ++n)
        h[n] = static_cast<float>(noise.next() * envelope(t60, static_cast<double>(n) / rate));
    return h;
}

void expectTime(const DecayTime& d, double expected, double tolerance, const std::string& what) {
    ASSERT_TRUE(d.seconds.has_value()) << what << ": " << d.reason;
    EXPECT_TRUE(d.reason.empty()) << what;
    EXPECT_NEAR(*d.seconds / expected, 1.0, tolerance) << what << ": " << *d.seconds << " s, not " << expected;
}

// T20 and T30 per band over `count` responses, each made by `make(seed)`,
// from the mean of their decay rates (1/T): the rate is what the fit's slope
// measures without bias, while the mean of its reciprocal lies above the
// true time by about the square of the spread. Every time must be there.
template <typename Make>
std::vector<std::pair<double, double>> meanTimes(Make make, int rate, int count) {
    std::vector<std::pair<double, double>> sums(4, {0.0, 0.0});
    for (int seed = 1; seed <= count; ++seed) {
        const std::vector<BandReverberation> bands = reverberationTimes(make(static_cast<std::uint32_t>(seed)), rate);
        for (int b = 0; b < 4; ++b) {
            EXPECT_TRUE(bands[b].t20.seconds && bands[b].t30.seconds)
                << bands[b].centreHz << " Hz, seed " << seed << ": " << bands[b].t20.reason << bands[b].t30.reason;
            sums[b].first += 1.0 / bands[b].t20.seconds.value_or(1e300);
            sums[b].second += 1.0 / bands[b].t30.seconds.value_or(1e300);
        }
    }
    for (auto& [t20, t30] : sums) {
        t20 = count / t20;
        t30 = count / t30;
    }
    return sums;
}

constexpr int kSeeds = 32;

TEST(Reverberation, DecayingNoiseGivesItsTimeInEveryBand) {
    struct Case {
        int rate;
        double t60, seconds;
    };
    for (const Case c : {Case{12000, 1.2, 3.0}, Case{48000, 0.8, 2.0}}) {
        const auto means = meanTimes([&](std::uint32_t seed) { return decayingNoise(c.t60, c.seconds, c.rate, seed); },
                                     c.rate, kSeeds);
        for (int b = 0; b < 4; ++b) {
            const std::string what = std::to_string(kReverberationBands[b]) + " Hz at " + std::to_string(c.rate);
            EXPECT_NEAR(means[b].first / c.t60, 1.0, 0.05) << what << " T20 " << means[b].first;
            EXPECT_NEAR(means[b].second / c.t60, 1.0, 0.05) << what << " T30 " << means[b].second;
        }
    }
}

// In each band, a few tones around its centre (±1/6 octave, so they stay
// inside it) decaying with that band's time: each band must give its own.
TEST(Reverberation, TonesDecayingAtTheirOwnPacePerBandGiveEachBandItsTime) {
    constexpr int kRate = 12000;
    const double t60[4] = {1.6, 1.2, 0.9, 0.6};
    std::vector<float> h(static_cast<std::size_t>(4.0 * kRate), 0.0f);
    Noise phases(3u);
    for (int b = 0; b < 4; ++b) {
        for (const double ratio : {0.891, 0.97, 1.05, 1.122}) {
            const double f = kReverberationBands[b] * ratio;
            const double phase = kPi * phases.next();
            for (std::size_t n = 0; n < h.size(); ++n) {
                const double t = static_cast<double>(n) / kRate;
                h[n] += static_cast<float>(std::sin(2.0 * kPi * f * t + phase) * envelope(t60[b], t));
            }
        }
    }
    const std::vector<BandReverberation> bands = reverberationTimes(h, kRate);
    ASSERT_EQ(bands.size(), 4u);
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(bands[b].centreHz, kReverberationBands[b]);
        const std::string band = std::to_string(bands[b].centreHz) + " Hz";
        expectTime(bands[b].t20, t60[b], 0.05, band + " T20");
        expectTime(bands[b].t30, t60[b], 0.05, band + " T30");
    }
}

// Two decays of independent noise, a fast loud one and a slow quiet one: the
// decay curve bends from the fast slope to the slow one, and T30, which
// reaches further down, is longer than T20. Both are those of the
// least-squares line through the analytic curve, the sum of each part's
// energy a² · τ · e^(−t/τ) with τ = T60 / (6 ln 10) its energy's time constant.
TEST(Reverberation, TwoSlopesGiveTheLinesThroughTheirCurve) {
    constexpr int kRate = 12000;
    constexpr double kSeconds = 4.0;
    const double fast = 0.8;
    const double slow = 2.4;
    const double quiet = 0.1;  // the slow part's amplitude: −20 dB
    auto response = [&](std::uint32_t seed) {
        Noise first(seed), second(seed + 1000u);
        std::vector<float> h(static_cast<std::size_t>(kSeconds * kRate));
        for (std::size_t n = 0; n < h.size(); ++n) {
            const double t = static_cast<double>(n) / kRate;
            h[n] = static_cast<float>(first.next() * envelope(fast, t) + quiet * second.next() * envelope(slow, t));
        }
        return h;
    };

    const double tauFast = fast / (6.0 * kLn10);
    const double tauSlow = slow / (6.0 * kLn10);
    auto curveDb = [&](double t) {
        const double at = tauFast * std::exp(-t / tauFast) + quiet * quiet * tauSlow * std::exp(-t / tauSlow);
        return 10.0 * std::log10(at / (tauFast + quiet * quiet * tauSlow));
    };
    auto lineTime = [&](double endDb) {
        double sumT = 0, sumL = 0, sumTT = 0, sumTL = 0, count = 0;
        for (double t = 0.0; curveDb(t) > endDb; t += 1.0 / kRate) {
            if (curveDb(t) > -5.0) continue;
            const double l = curveDb(t);
            sumT += t;
            sumL += l;
            sumTT += t * t;
            sumTL += t * l;
            count += 1;
        }
        const double slope = (count * sumTL - sumT * sumL) / (count * sumTT - sumT * sumT);
        return -60.0 / slope;
    };
    const double t20 = lineTime(-25.0);
    const double t30 = lineTime(-35.0);
    ASSERT_LT(t20 * 1.2, t30);  // the curve does bend between the two ends

    // Where the curve bends, the narrowest band's few degrees of freedom
    // leave the fit about 4 % long even on average (200 seeds: T20 1.095 s
    // for 1.056 s; 1.5 % at 250 Hz, under 0.5 % above), and the mean of 32
    // still scatters by 2 % (one standard deviation) about that.
    const double tolerance[4] = {0.10, 0.05, 0.05, 0.05};
    const auto means = meanTimes(response, kRate, kSeeds);
    for (int b = 0; b < 4; ++b) {
        const std::string name = std::to_string(kReverberationBands[b]) + " Hz";
        EXPECT_LT(means[b].first, means[b].second) << name;
        EXPECT_NEAR(means[b].first / t20, 1.0, tolerance[b]) << name << " T20 " << means[b].first << ", not " << t20 << " (T30 " << t30 << ")";
        EXPECT_NEAR(means[b].second / t30, 1.0, tolerance[b]) << name << " T30 " << means[b].second << ", not " << t30;
    }
}

TEST(Reverberation, ANoiseFloorCutsTheDecaysThatReachIt) {
    // Steady noise 40 dB under the decay's start: the decay is still 15 dB
    // above it at −25 dB, but only 5 dB at −35 dB.
    constexpr int kRate = 12000;
    double t20 = 0.0;
    int t20s = 0;
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        std::vector<float> h = decayingNoise(1.2, 3.0, kRate, seed);
        Noise floor(seed + 1000u);
        for (float& v : h) v += static_cast<float>(0.01 * floor.next());
        for (const BandReverberation& band : reverberationTimes(h, kRate)) {
            const std::string name = std::to_string(band.centreHz) + " Hz, seed " + std::to_string(seed);
            if (band.t20.seconds) {
                t20 += *band.t20.seconds;
                ++t20s;
            }
            EXPECT_FALSE(band.t30.seconds.has_value()) << name << ": " << band.t30.seconds.value_or(0.0);
            EXPECT_EQ(band.t30.reason, "decays less than 35 dB") << name;
        }
    }
    // The floor's level is itself measured, so a T20 may now and then miss
    // the guard; nearly all are there, and right.
    EXPECT_GE(t20s, 4 * kSeeds * 9 / 10);
    EXPECT_NEAR(t20 / t20s / 1.2, 1.0, 0.05);
}

TEST(Reverberation, WhatCannotBeReadSaysWhy) {
    struct Case {
        const char* name;
        std::vector<float> response;
        int rate;
        const char* t20Reason;
        const char* t30Reason;
    };
    const std::vector<float> longSilence(24000, 0.0f);
    // Decaying over 5 s, but cut off after one: 12 dB down.
    const std::vector<float> cutShort = decayingNoise(5.0, 1.0, 12000, 5u);
    const Case cases[] = {
        {"Empty", {}, 12000, "response too short", "response too short"},
        {"FiftyMilliseconds", decayingNoise(0.02, 0.05, 12000, 3u), 12000, "response too short", "response too short"},
        {"Silent", longSilence, 12000, "no sound in this band", "no sound in this band"},
        {"CutOffMidDecay", cutShort, 12000, "decays less than 25 dB", "decays less than 35 dB"},
        // 1000 Hz's band reaches 1414 Hz, past 0.45 of 2 kHz.
        {"RateTooLow", decayingNoise(0.5, 2.0, 2000, 4u), 2000, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const std::vector<BandReverberation> bands = reverberationTimes(c.response, c.rate);
        ASSERT_EQ(bands.size(), 4u) << c.name;
        for (const BandReverberation& band : bands) {
            const bool tooFast = band.centreHz * std::sqrt(2.0) >= 0.45 * c.rate;
            const std::string t20 = c.t20Reason ? c.t20Reason : (tooFast ? "sample rate too low for this band" : "");
            const std::string t30 = c.t30Reason ? c.t30Reason : (tooFast ? "sample rate too low for this band" : "");
            if (t20.empty()) continue;  // a band the rate does reach
            EXPECT_FALSE(band.t20.seconds.has_value()) << c.name << " " << band.centreHz;
            EXPECT_EQ(band.t20.reason, t20) << c.name << " " << band.centreHz;
            EXPECT_FALSE(band.t30.seconds.has_value()) << c.name << " " << band.centreHz;
            EXPECT_EQ(band.t30.reason, t30) << c.name << " " << band.centreHz;
        }
    }
}

TEST(OctaveBand, PassesItsCentreWholeAndItsEdgesAtHalf) {
    // Steady tones, read where the filter has settled at both ends.
    constexpr int kRate = 12000;
    for (const double centre : {125.0, 1000.0}) {
        for (const auto& [ratio, gain] : {std::pair{1.0, 1.0}, {std::sqrt(2.0), 0.5}, {1.0 / std::sqrt(2.0), 0.5},
                                          {4.0, 0.0}, {0.25, 0.0}}) {
            std::vector<float> tone(3 * kRate);
            for (std::size_t n = 0; n < tone.size(); ++n)
                tone[n] = static_cast<float>(std::sin(2.0 * kPi * centre * ratio * n / kRate));
            const std::vector<double> y = octaveBand(tone, kRate, centre);
            double peak = 0.0;
            for (std::size_t n = kRate; n < 2 * kRate; ++n) peak = std::max(peak, std::fabs(y[n]));
            // Two octaves off, the twelve poles each way hold it 60 dB down.
            EXPECT_NEAR(peak, gain, gain > 0.0 ? 0.01 : 1e-3) << centre << " Hz × " << ratio;
        }
    }
}

}  // namespace
}  // namespace varn
