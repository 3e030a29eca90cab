// The shipped mixer against the plain one (two sin calls per source and
// frame), on every vector path. Its tones come from phasors turned a few
// frames at a time and a shared sin/cos kernel, so a sample may differ by one
// step where the exact sum sits right at a step of the 16-bit output; the
// phases it carries from block to block must not differ at all.

#include <gtest/gtest.h>

#include <algorithm>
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
#include "support/published_snapshot.hpp"
#include "reference/reference.hpp"
#include "support/simd_levels.hpp"

namespace varn::reference {
namespace {

constexpr int kLevelCount = static_cast<int>(std::size(kAllSimdLevels));

struct Tally {
    long long samples = 0;
    long long equal = 0;
    int largest = 0;  // largest difference in steps
    double largestPeakGap = 0.0;
    void add(const std::int16_t* a, const std::int16_t* b, std::size_t count, double peakA, double peakB) {
        for (std::size_t i = 0; i < count; ++i) {
            ++samples;
            const int d = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
            if (d == 0) ++equal;
            if (d > largest) largest = d;
        }
        largestPeakGap = std::max(largestPeakGap, std::fabs(peakA - peakB));
    }
    long long differing() const { return samples - equal; }
    // At most one step anywhere, in at most 0.01 % of the samples, and the
    // peak (taken before truncation) within a step of full scale.
    void expectWithinBounds(const char* what, SimdLevel level) const {
        std::printf("%s, %s: %lld samples, %lld differ (%.6f %%), largest difference %d step(s), peak gap %.3g\n", what,
                    simdLevelName(level), samples, differing(), 100.0 * differing() / std::max(samples, 1LL), largest,
                    largestPeakGap);
        ::testing::Test::RecordProperty(std::string(what) + "_" + simdLevelName(level) + "_differing",
                                        std::to_string(differing()));
        EXPECT_LE(largest, 1) << simdLevelName(level);
        EXPECT_LE(differing() * 10000, samples) << simdLevelName(level);
        EXPECT_LE(largestPeakGap, 1.0 / 32760.0) << simdLevelName(level);
    }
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
    const std::vector<double>& pa = a.audioThreadState.phases();
    const std::vector<double>& pb = b.audioThreadState.phases();
    if (pa.size() != pb.size()) return ::testing::AssertionFailure() << "phase count";
    for (std::size_t j = 0; j < pa.size(); ++j) {
        if (std::memcmp(&pa[j], &pb[j], sizeof(double)) != 0) {
            return ::testing::AssertionFailure() << "phase " << j << ": " << pa[j] << " vs " << pb[j];
        }
    }
    return ::testing::AssertionSuccess();
}

// The plain mixer and a shipped one per vector path, fed the same snapshots,
// volumes and restarts.
struct SideBySide {
    AudioEngine plain;
    AudioEngine shipped[kLevelCount];
    Tally tally[kLevelCount];
    std::vector<std::int16_t> want, got, firstPath;

    void publish(const AudioSnapshot& s, double volume, bool muted) {
        test::publishSnapshot(plain, s);
        plain.masterVolume = volume;
        plain.muted = muted;
        for (AudioEngine& e : shipped) {
            test::publishSnapshot(e, s);
            e.masterVolume = volume;
            e.muted = muted;
        }
    }
    void restartPhases() {
        plain.phaseResetRequested = true;
        for (AudioEngine& e : shipped) e.phaseResetRequested = true;
    }
    // One block on every path: the phases must equal the plain mixer's to the
    // bit, and each block keeps within a step and the peak within a step; the
    // paths' samples and peaks are each other's to the bit.
    void render(int frames) {
        const std::size_t samples = 2 * static_cast<std::size_t>(std::max(frames, 0));
        want.assign(samples, 0);
        reference::renderAudioBlock(plain, want.data(), frames, kStreamSampleRate);
        test::forEachSimdLevel([&](SimdLevel level) {
            const int i = static_cast<int>(level);
            got.assign(samples, 0);
            varn::renderAudioBlock(shipped[i], got.data(), frames, kStreamSampleRate);
            if (i == 0) {
                firstPath = got;
            } else {
                ASSERT_EQ(got, firstPath) << "samples unlike the plain path's";
                ASSERT_EQ(shipped[i].peakLevel.load(), shipped[0].peakLevel.load());
            }
            ASSERT_TRUE(samePhases(shipped[i], plain));
            ASSERT_EQ(mixerBlockDifference(got.data(), want.data(), samples, shipped[i].peakLevel.load(),
                                           plain.peakLevel.load()),
                      "");
            tally[i].add(got.data(), want.data(), samples, shipped[i].peakLevel.load(), plain.peakLevel.load());
        });
    }
    void expectWithinBounds(const char* what) const {
        test::forEachSimdLevel([&](SimdLevel level) { tally[static_cast<int>(level)].expectWithinBounds(what, level); });
    }
};

TEST(MixerEquivalence, LongSeededRunsStayWithinOneStepAndMatchInAlmostEverySample) {
    SideBySide run;
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Random rng(seed);
        run.restartPhases();
        constexpr int kCounts[] = {0, 1, 2, 3, 8, 20, 60, 150};
        int count = rng.pick(kCounts);
        AudioSnapshot snapshot;
        randomSnapshot(rng, snapshot, count);
        for (int block = 0; block < 60; ++block) {
            SCOPED_TRACE(::testing::Message() << "block " << block);
            // Between blocks: a new step's gains and levels, a retuned source
            // (phases carry on), a new source count or a clear (phases restart).
            const double u = rng.unit();
            if (u < 0.05) {
                count = rng.pick(kCounts);
                randomSnapshot(rng, snapshot, count);
            } else if (u < 0.08) {
                run.restartPhases();
            } else if (u < 0.5 && count > 0) {
                SoundSource& s = snapshot.sources[rng.bits() % count];
                s.frequency = rng.between(60, 1600);
                s.amplitude = rng.between(0.05, 1.0);
                for (StereoGain& g : snapshot.gains) g.left *= rng.between(0.8, 1.25);
            }
            const double volume = rng.chance(0.1) ? 1.0 : rng.between(0.0, 1.0);
            run.publish(snapshot, volume, rng.chance(0.05));
            // Odd lengths too, so that a chunk ends inside a turn of the phasors.
            run.render(rng.chance(0.1) ? rng.intIn(0, kBlockFrames) : kBlockFrames);
            if (HasFatalFailure()) return;
        }
    }
    run.expectWithinBounds("seeded runs");
    EXPECT_GT(run.tally[0].samples, 2'000'000);
}

// An hour of sound, 48000 · 3600 frames in one-second blocks, from two tones
// over a pickup: the phasors start afresh from the exact phases every chunk,
// so nothing adds up over the hour, and the phases, walked as the plain mixer
// walks them, are still its own to the bit at the end.
TEST(MixerEquivalence, AnHourOfSoundNeverDrifts) {
    Random rng(77);
    AudioSnapshot snapshot;
    snapshot.sources = {SoundSource{0, 0, rng.between(60, 1600), 0.8, 0, 0},
                        SoundSource{0, 0, rng.between(60, 1600), 0.6, 0, 0}};
    snapshot.gains = {{0.45, 0.2}, {0.15, 0.5}};
    snapshot.pickupLeft = 0.05;
    snapshot.pickupRight = -0.03;
    SideBySide run;
    run.publish(snapshot, 0.92, false);
    constexpr int kSecond = kStreamSampleRate;
    for (int block = 0; block < 3600; ++block) {
        run.render(kSecond);
        if (HasFatalFailure()) return;
    }
    run.expectWithinBounds("hour");
    EXPECT_EQ(run.tally[0].samples, 2LL * kSecond * 3600);
    EXPECT_EQ(run.plain.audioThreadState.phases().size(), 2u);
}

// Many sources for a longer while, among them some on one pitch (their
// phases round alike, so any drift would add up), one a step beyond 2π per
// frame and one going backwards (both off the phasors' range), all through
// the steps between the ticks.
TEST(MixerEquivalence, ManySourcesOverManyBlocksStayWithinOneStep) {
    Random rng(78);
    constexpr int kSources = 500;
    AudioSnapshot snapshot;
    // Loud, but mostly short of the clipper.
    const double gainScale = 0.5 / std::sqrt(static_cast<double>(kSources));
    for (int j = 0; j < kSources; ++j) {
        double f = rng.chance(0.05) ? 440.0 : rng.between(20, 4000);
        if (j == 7) f = 60000.0;
        if (j == 8) f = -440.0;
        snapshot.sources.push_back(SoundSource{0, 0, f, rng.between(0.05, 1.0), 0, 0});
        const double g = rng.between(0.0, gainScale);
        const double pan = rng.unit();
        snapshot.gains.push_back({(1.0 - pan) * g, pan * g});
    }
    SideBySide run;
    // Ten seconds in blocks of 1024, and a new step's gains every 1600 frames or so.
    for (int block = 0; block < 470; ++block) {
        if (block % 2 == 0) {
            for (StereoGain& g : snapshot.gains) g.right *= rng.between(0.95, 1.05);
            snapshot.pickupLeft = rng.between(-0.1, 0.1);
        }
        run.publish(snapshot, 0.92, false);
        run.render(kBlockFrames);
        if (HasFatalFailure()) return;
    }
    run.expectWithinBounds("many sources");
    EXPECT_GT(run.tally[0].samples, 960'000);
}

// Phases far from [0, 2π] (a negative frequency walks its phase down without
// bound) and NaN go through the library's sin, exactly as the plain mixer.
TEST(MixerEquivalence, PhasesOutsideTheFastRangeUseTheLibrarySin) {
    AudioSnapshot snapshot;
    snapshot.sources = {SoundSource{0, 0, -440, 0.8, 0, 0}, SoundSource{0, 0, 440, 0.5, 0, 0},
                        SoundSource{0, 0, NAN, 0.5, 0, 0}};
    snapshot.gains = {{0.6, 0.3}, {0.2, 0.5}, {0.1, 0.1}};
    test::forEachSimdLevel([&](SimdLevel) {
        AudioEngine shipped, plain;
        for (AudioEngine* e : {&shipped, &plain}) test::publishSnapshot(*e, snapshot);
        std::vector<std::int16_t> a(2 * kBlockFrames), b(2 * kBlockFrames);
        for (double start : {-1.0e6, 65530.0, 3.0e9}) {
            for (AudioEngine* e : {&shipped, &plain}) e->audioThreadState.phases() = {start, start, 0.0};
            varn::renderAudioBlock(shipped, a.data(), kBlockFrames, kStreamSampleRate);
            reference::renderAudioBlock(plain, b.data(), kBlockFrames, kStreamSampleRate);
            EXPECT_EQ(a, b) << start;
            EXPECT_TRUE(samePhases(shipped, plain));
        }
    });
}

// The kernel on its own, against the plain tone: over whole periods, around
// every multiple of π/2 (where the quadrant changes) and far out to the edge
// of its range, never more than a few units in the last place of 1 apart.
TEST(ToneKernel, StaysWithinAFewUnitsInTheLastPlaceOfTheLibrarySin) {
    Random rng(9);
    double largest = 0.0;
    auto check = [&](double phase) {
        const double fast = toneKernelSample(phase, 1.0);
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

}  // namespace
}  // namespace varn::reference
