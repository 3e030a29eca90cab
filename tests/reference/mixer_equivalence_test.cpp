// The shipped mixer against the plain one (two sin calls per source and
// frame). Its tones come from a shared sin/cos kernel, so a sample may differ
// by one step where the exact sum sits right at a step of the 16-bit output;
// the phases it carries from block to block must not differ at all.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "audio/tone_kernel.hpp"
#include "reference/random_scene.hpp"
#include "reference/reference.hpp"

namespace varn::reference {
namespace {

struct Tally {
    long long samples = 0;
    long long equal = 0;
    int largest = 0;  // largest difference in steps
    void add(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            ++samples;
            const int d = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
            if (d == 0) ++equal;
            if (d > largest) largest = d;
        }
    }
    double equalShare() const { return samples == 0 ? 1.0 : static_cast<double>(equal) / samples; }
};

void randomSnapshot(Random& rng, AudioSnapshot& s, int count) {
    s.sources.clear();
    s.gains.clear();
    for (int i = 0; i < count; ++i) {
        constexpr double kFrequencies[] = {60, 440, 1000, 1600, 0, 20, 5000, 23999};
        const double f = rng.chance(0.2) ? rng.pick(kFrequencies) : rng.between(60, 1600);
        s.sources.push_back(SoundSource{0, 0, f, rng.between(0.05, 1.0), 0, 0});
        const double g = rng.chance(0.3) ? rng.between(0.0, 1.3) : rng.between(0.0, 0.05);
        const double pan = rng.unit();
        s.gains.push_back({(1.0 - pan) * g, pan * g});
    }
    // Now and then a gains list shorter than the sources: the rest are silent.
    if (count > 0 && rng.chance(0.05)) s.gains.pop_back();
    s.pickupLeft = rng.chance(0.5) ? 0.0 : rng.between(-0.4, 0.4);
    s.pickupRight = rng.chance(0.5) ? 0.0 : rng.between(-0.4, 0.4);
}

::testing::AssertionResult samePhases(const AudioEngine& a, const AudioEngine& b) {
    if (a.mixPhases.size() != b.mixPhases.size()) return ::testing::AssertionFailure() << "phase count";
    for (std::size_t j = 0; j < a.mixPhases.size(); ++j) {
        if (std::memcmp(&a.mixPhases[j], &b.mixPhases[j], sizeof(double)) != 0) {
            return ::testing::AssertionFailure() << "phase " << j << ": " << a.mixPhases[j] << " vs " << b.mixPhases[j];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(MixerEquivalence, LongSeededRunsStayWithinOneStepAndMatchInAlmostEverySample) {
    Tally tally;
    double largestPeakGap = 0.0;
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Random rng(seed);
        AudioEngine shipped, plain;
        constexpr int kCounts[] = {0, 1, 2, 3, 8, 20, 60, 150};
        int count = rng.pick(kCounts);
        randomSnapshot(rng, shipped.snapshot, count);
        std::vector<std::int16_t> a(2 * kBlockFrames), b(2 * kBlockFrames);
        for (int block = 0; block < 60; ++block) {
            // Between blocks: a new step's gains and levels, a retuned source
            // (phases carry on), a new source count or a clear (phases restart).
            const double u = rng.unit();
            if (u < 0.05) {
                count = rng.pick(kCounts);
                randomSnapshot(rng, shipped.snapshot, count);
            } else if (u < 0.08) {
                shipped.phaseResetRequested = true;
                plain.phaseResetRequested = true;
            } else if (u < 0.5 && count > 0) {
                SoundSource& s = shipped.snapshot.sources[rng.bits() % count];
                s.frequency = rng.between(60, 1600);
                s.amplitude = rng.between(0.05, 1.0);
                for (StereoGain& g : shipped.snapshot.gains) g.left *= rng.between(0.8, 1.25);
            }
            plain.snapshot = shipped.snapshot;
            const double volume = rng.chance(0.1) ? 1.0 : rng.between(0.0, 1.0);
            const bool muted = rng.chance(0.05);
            for (AudioEngine* e : {&shipped, &plain}) {
                e->masterVolume = volume;
                e->muted = muted;
            }
            // Odd lengths too, so the pairwise walk meets a frame on its own.
            const int frames = rng.chance(0.1) ? rng.intIn(0, kBlockFrames) : kBlockFrames;
            a.assign(2 * kBlockFrames, 0);
            b.assign(2 * kBlockFrames, 0);
            varn::renderAudioBlock(shipped, a.data(), frames, kStreamSampleRate);
            reference::renderAudioBlock(plain, b.data(), frames, kStreamSampleRate);
            ASSERT_TRUE(samePhases(shipped, plain)) << "block " << block;
            ASSERT_EQ(mixerBlockDifference(a.data(), b.data(), a.size(), shipped.peakLevel.load(),
                                           plain.peakLevel.load()),
                      "")
                << "block " << block;
            tally.add(a, b);
            largestPeakGap = std::max(largestPeakGap, std::fabs(shipped.peakLevel.load() - plain.peakLevel.load()));
        }
    }
    std::printf("%lld samples, %lld equal (%.6f %%), largest difference %d step(s)\n", tally.samples, tally.equal,
                100.0 * tally.equalShare(), tally.largest);
    RecordProperty("samples", std::to_string(tally.samples));
    RecordProperty("equal_samples", std::to_string(tally.equal));
    EXPECT_LE(tally.largest, 1);
    EXPECT_GE(tally.equalShare(), 0.9999);
    // The peak is taken before truncation: a step is 1/32760 of full scale.
    EXPECT_LE(largestPeakGap, 1.0 / 32760.0);
    EXPECT_GT(tally.samples, 2'000'000);
}

// Phases far from [0, 2π] (a negative frequency walks its phase down without
// bound) and NaN go through the library's sin, exactly as the plain mixer.
TEST(MixerEquivalence, PhasesOutsideTheFastRangeUseTheLibrarySin) {
    AudioEngine shipped, plain;
    shipped.snapshot.sources = {SoundSource{0, 0, -440, 0.8, 0, 0}, SoundSource{0, 0, 440, 0.5, 0, 0},
                                SoundSource{0, 0, NAN, 0.5, 0, 0}};
    shipped.snapshot.gains = {{0.6, 0.3}, {0.2, 0.5}, {0.1, 0.1}};
    plain.snapshot = shipped.snapshot;
    std::vector<std::int16_t> a(2 * kBlockFrames), b(2 * kBlockFrames);
    for (double start : {-1.0e6, 65530.0, 3.0e9}) {
        for (AudioEngine* e : {&shipped, &plain}) e->mixPhases = {start, start, 0.0};
        varn::renderAudioBlock(shipped, a.data(), kBlockFrames, kStreamSampleRate);
        reference::renderAudioBlock(plain, b.data(), kBlockFrames, kStreamSampleRate);
        EXPECT_EQ(a, b) << start;
        EXPECT_TRUE(samePhases(shipped, plain));
    }
}

#if defined(__SSE2__)
// The kernel on its own, against the plain tone: over whole periods, around
// every multiple of π/2 (where the quadrant changes) and far out to the edge
// of its range, never more than a few units in the last place of 1 apart.
TEST(ToneKernel, StaysWithinAFewUnitsInTheLastPlaceOfTheLibrarySin) {
    Random rng(9);
    double largest = 0.0;
    auto check = [&](double phase) {
        const double fast = _mm_cvtsd_f64(toneSamples(_mm_set1_pd(phase), _mm_set1_pd(1.0)));
        largest = std::max(largest, std::fabs(fast - toneSample(phase, 1.0)));
    };
    for (int n = 0; n < 2'000'000; ++n) check(rng.between(-0.1, 6.4));
    for (int q = -400; q <= 400; ++q) {
        const double centre = q * 1.5707963267948966;
        for (int ulps = -2000; ulps <= 2000; ++ulps) check(centre + ulps * 1e-16 * (1 + std::abs(q)));
        check(centre + 0.7853981633974483);
        check(centre - 0.7853981633974483);
    }
    for (int n = 0; n < 200'000; ++n) check(rng.between(-kFastPhaseLimit, kFastPhaseLimit));
    std::printf("largest difference from the library: %.3g (%.2f units in the last place of 1)\n", largest,
                largest / 2.220446049250313e-16);
    EXPECT_LE(largest, 4 * 2.220446049250313e-16);
}
#endif

}  // namespace
}  // namespace varn::reference
