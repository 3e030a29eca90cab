/*
 * Checks the samples, peak level and tone phases that renderAudioBlock produces from a published
 * snapshot. A test publishes sources, gains and a pickup into an AudioEngine, sets volume or mute
 * on the engine, renders blocks, then reads the samples and the phases kept in audioThreadState.
 * Those phases live on between blocks, so the order of publishing, rendering and requesting a
 * reset decides what a test sees. The fixed cases pin down single rules, and the last test
 * compares whole blocks with PlainMixer, a slow reference, under the same snapshots.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "support/published_snapshot.hpp"
#include "support/simd_levels.hpp"

namespace varn {
namespace {

constexpr double kPhaseStep1k = 0.1308996938995747;  // 2π·1000/48000

// The position is the same for every tone because loudness per channel comes from the gains given
// to publish, not from where the source stands.
SoundSource tone(double frequency, double amplitude = 1.0) { return SoundSource{96, 58, frequency, amplitude, 0, 0}; }

// Sources and gains are matched by index but may differ in length, which some tests use on
// purpose. The callback moves out of the parameters, so it is good for one call; callers that pass
// named lists keep their own copies.
void publish(AudioEngine& audio, SourceList sources, std::vector<StereoGain> gains, double pickupL = 0.0,
             double pickupR = 0.0) {
    test::republish(audio, [&](AudioSnapshot& s) {
        s.sources = std::move(sources);
        s.gains = std::move(gains);
        s.pickupLeft = pickupL;
        s.pickupRight = pickupR;
    });
}

// Returns interleaved samples, left at 2k and right at 2k + 1. The 12345 fill makes a sample the
// mixer failed to write stand out, where zero could pass for silence. The frame count must not be
// negative, since it is cast to an unsigned size.
std::vector<std::int16_t> render(AudioEngine& audio, int frames) {
    std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames), 12345);
    renderAudioBlock(audio, out.data(), frames, 48000);
    return out;
}

struct LevelCase {
    const char* name;
    double pickupL, pickupR, volume;
    bool muted;
    std::int16_t left, right;
    // Taken before truncation to whole samples, as a fraction of 32760: 23023.359 / 32760 =
    // 0.70279.
    double peakLevel;
};

class MixerLevels : public ::testing::TestWithParam<LevelCase> {};

// With no sources, each sample depends on the pickup, volume and mute alone, so a whole block must
// hold one value per channel.
TEST_P(MixerLevels, ConstantPickupGivesConstantSamples) {
    const LevelCase& c = GetParam();
    AudioEngine audio;
    publish(audio, {}, {}, c.pickupL, c.pickupR);
    audio.masterVolume = c.volume;
    audio.muted = c.muted;
    const auto out = render(audio, 64);
    for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(out[2 * k], c.left) << k;
        ASSERT_EQ(out[2 * k + 1], c.right) << k;
    }
    EXPECT_NEAR(audio.peakLevel.load(), c.peakLevel, 1e-12);
}

// The volume case shows the order of steps: 0.5 · (1.0 · 1.15) = 0.575 gives the same 23023 as
// DcLeft, while scaling after the clipper would give 1.15 clipped to 1, then 15000. In the
// saturated case 11.5 is clipped to 1, so a sample stops at 30000 and the peak at 30000 / 32760,
// not at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixerLevels,
    ::testing::Values(
        LevelCase{"Silence", 0.0, 0.0, 1.0, false, 0, 0, 0.0},
        // y = 0.575, c = 0.7674453125: 23023.359 truncated.
        LevelCase{"DcLeft", 0.5, 0.0, 1.0, false, 23023, 0, 0.7027887477106226},
        LevelCase{"DcRightNegativeTruncatesTowardZero", 0.0, -0.5, 1.0, false, 0, -23023, 0.7027887477106226},
        LevelCase{"VolumeScalesBeforeTheClipper", 1.0, 0.5, 0.5, false, 23023, 12581, 0.7027887477106226},
        LevelCase{"Saturation", 10.0, -10.0, 1.0, false, 30000, -30000, 30000.0 / 32760.0},
        LevelCase{"Muted", 10.0, 0.5, 1.0, true, 0, 0, 0.0},
        LevelCase{"ZeroVolume", 10.0, 0.5, 0.0, false, 0, 0, 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The phase moves before the sine is taken, so a restarted tone does not begin with a zero sample.
TEST(Mixer, FirstSampleIsAlreadyOneStepPastZero) {
    AudioEngine audio;
    audio.masterVolume = 1.0;
    publish(audio, {tone(1000)}, {{1.0, 0.5}});
    const auto out = render(audio, 1);
    ASSERT_EQ(audio.audioThreadState.phases().size(), 1u);
    EXPECT_NEAR(audio.audioThreadState.phases()[0], 0.130900, 5e-7);
    EXPECT_EQ(audio.audioThreadState.phases()[0], kPhaseStep1k);
    // With φ = 0.1309, 0.0569 + 0.1305 = 0.1875; the clipper turns that into 0.2779, and times
    // 30000 this is 8337.15, truncated.
    EXPECT_EQ(out[0], 8337);  // (sin 2φ·0.22 + sin φ) through the clipper
    EXPECT_GT(out[1], 0);
    // Half the gain is not half the sample, because the clipper bends the louder channel more: the
    // right one is about 4205, above 8337 / 2. Hence only the order is checked.
    EXPECT_LT(out[1], out[0]);
}

TEST(Mixer, PhasesCarryOnAcrossBlocksAndWrapOnce) {
    // The engines are created inside the callback so that no phase carries over from one level to
    // the next.
    test::forEachSimdLevel([](SimdLevel) {
        AudioEngine fresh, split;
        for (AudioEngine* a : {&fresh, &split}) {
            a->masterVolume = 1.0;
            publish(*a, {tone(1000, 0.8), tone(313, 0.5)}, {{0.4, 0.2}, {0.1, 0.6}});
        }
        // 1000 frames in one block must equal 400 and then 600, bit for bit in the phases, so
        // block size cannot affect the sound.
        const auto whole = render(fresh, 1000);
        const auto first = render(split, 400);
        const auto second = render(split, 600);
        std::vector<std::int16_t> joined(first);
        joined.insert(joined.end(), second.begin(), second.end());
        EXPECT_EQ(joined, whole);
        EXPECT_EQ(split.audioThreadState.phases(), fresh.audioThreadState.phases());
        for (double phase : fresh.audioThreadState.phases()) {
            EXPECT_GT(phase, 0.0);
            // The upper bound is inclusive because a phase is reduced only when it is greater than
            // 2π, not when it equals it.
            EXPECT_LE(phase, 6.283185307179586);
        }

        // A step beyond 2π is reduced once only, not folded into range.
        AudioEngine fast;
        // 120000 / 48000 is 2.5 turns, or 5π; taking off one turn leaves 3π, about 9.42478, still
        // above 2π.
        publish(fast, {tone(120000)}, {{0.0, 0.0}});
        render(fast, 1);
        EXPECT_NEAR(fast.audioThreadState.phases()[0], 9.42477796076938, 1e-12);
    });
}

TEST(Mixer, SourceCountChangeRestartsEveryTone) {
    AudioEngine audio;
    publish(audio, {tone(1000), tone(500)}, {{0.1, 0.1}, {0.1, 0.1}});
    render(audio, 300);
    // Makes sure the restart below can be seen: 300 frames are 6.25 turns at 1000 Hz, leaving the
    // phase near π/2 instead of one step past zero.
    ASSERT_NE(audio.audioThreadState.phases()[0], kPhaseStep1k);

    // Added source: all phases restart, the old ones too.
    publish(audio, {tone(1000), tone(500), tone(1000)}, {{0.1, 0.1}, {0.1, 0.1}, {0.1, 0.1}});
    render(audio, 1);
    ASSERT_EQ(audio.audioThreadState.phases().size(), 3u);
    EXPECT_EQ(audio.audioThreadState.phases()[0], kPhaseStep1k);
    // Exact equality holds because halving the frequency halves every rounded product in the step
    // exactly.
    EXPECT_EQ(audio.audioThreadState.phases()[1], kPhaseStep1k / 2);
    EXPECT_EQ(audio.audioThreadState.phases()[2], kPhaseStep1k);

    // Moves the phases away from their first step again, otherwise the removal check would pass
    // without a restart.
    render(audio, 300);
    // Removed source: likewise.
    publish(audio, {tone(1000), tone(500)}, {{0.1, 0.1}, {0.1, 0.1}});
    render(audio, 1);
    ASSERT_EQ(audio.audioThreadState.phases().size(), 2u);
    EXPECT_EQ(audio.audioThreadState.phases()[0], kPhaseStep1k);
    EXPECT_EQ(audio.audioThreadState.phases()[1], kPhaseStep1k / 2);
}

// With an unchanged source count the phases are kept by index, even when frequency and amplitude
// change.
TEST(Mixer, RetuneKeepsPhasesAndClearRestartsThem) {
    AudioEngine audio;
    publish(audio, {tone(1000), tone(500)}, {{0.1, 0.1}, {0.1, 0.1}});
    render(audio, 300);
    const std::vector<double> before = audio.audioThreadState.phases();

    publish(audio, {tone(500, 0.3), tone(500, 0.9)}, {{0.1, 0.1}, {0.1, 0.1}});
    render(audio, 1);
    // The phases stand near π/2 and π/4 after 300 frames, so this step cannot wrap and a plain sum
    // is expected. The products are grouped as in PlainMixer, since another grouping could differ
    // in the last bit.
    EXPECT_EQ(audio.audioThreadState.phases()[0], before[0] + (500 * 6.283185307179586) * (1.0 / 48000));
    EXPECT_EQ(audio.audioThreadState.phases()[1], before[1] + (500 * 6.283185307179586) * (1.0 / 48000));

    // A scene clear followed by a scene of the same size still restarts.
    render(audio, 300);
    // Nothing is published here, so the source count stays at two and only the flag can cause the
    // restart. Rendering clears it.
    audio.phaseResetRequested = true;
    render(audio, 1);
    EXPECT_FALSE(audio.phaseResetRequested.load());
    EXPECT_EQ(audio.audioThreadState.phases()[0], kPhaseStep1k / 2);
    EXPECT_EQ(audio.audioThreadState.phases()[1], kPhaseStep1k / 2);
    // Consumed once: the next block carries on.
    render(audio, 1);
    EXPECT_EQ(audio.audioThreadState.phases()[0], kPhaseStep1k / 2 + kPhaseStep1k / 2);
}

// The loud pickup and the old peak of 0.5 make a stray write or a stale peak visible: the samples
// must stay 777 and the peak must drop to zero.
TEST(Mixer, NoFramesWritesNothingAndReportsNoPeak) {
    for (int frames : {0, -1, -1024}) {
        AudioEngine audio;
        publish(audio, {tone(1000)}, {{1.0, 1.0}}, 10.0, 10.0);
        audio.peakLevel = 0.5;
        std::vector<std::int16_t> out(16, 777);
        // Called directly because the render helper cannot size its buffer from a negative count.
        renderAudioBlock(audio, out.data(), frames, 48000);
        EXPECT_EQ(out, std::vector<std::int16_t>(16, 777)) << frames;
        EXPECT_EQ(audio.peakLevel.load(), 0.0) << frames;
    }
}

TEST(Mixer, MutedBlockIsSilentButTonesKeepMoving) {
    AudioEngine muted, live;
    for (AudioEngine* a : {&muted, &live}) {
        a->masterVolume = 0.8;
        publish(*a, {tone(1000, 0.9), tone(440, 0.7)}, {{0.5, 0.3}, {0.2, 0.6}}, 0.3, -0.2);
    }
    muted.muted = true;
    const auto silent = render(muted, 1024);
    // This block is dropped; it only moves the live engine on by the same 1024 frames, so that
    // both can be compared after unmuting.
    render(live, 1024);
    EXPECT_EQ(silent, std::vector<std::int16_t>(2048, 0));
    EXPECT_EQ(muted.peakLevel.load(), 0.0);
    EXPECT_EQ(muted.audioThreadState.phases(), live.audioThreadState.phases());

    muted.muted = false;
    const auto resumed = render(muted, 1024);
    EXPECT_EQ(resumed, render(live, 1024));
    EXPECT_GT(muted.peakLevel.load(), 0.0);
}

// A source with no matching gain adds nothing to the sum, yet still has a phase, so the phase
// count follows the sources and not the gains.
TEST(Mixer, SourcesWithoutGainsAreSilent) {
    AudioEngine audio;
    audio.masterVolume = 1.0;
    publish(audio, {tone(1000), tone(700)}, {});
    EXPECT_EQ(render(audio, 256), std::vector<std::int16_t>(512, 0));
    EXPECT_EQ(audio.peakLevel.load(), 0.0);
    EXPECT_EQ(audio.audioThreadState.phases().size(), 2u);

    // Only the source past the end of gains drops out.
    AudioEngine partial, alone;
    for (AudioEngine* a : {&partial, &alone}) a->masterVolume = 1.0;
    publish(partial, {tone(1000), tone(700)}, {{0.3, 0.1}});
    publish(alone, {tone(1000), tone(700)}, {{0.3, 0.1}, {0.0, 0.0}});
    const auto heard = render(partial, 256);
    EXPECT_EQ(heard, render(alone, 256));
    // Guards the comparison above, which two silent blocks would also satisfy.
    EXPECT_NE(heard, std::vector<std::int16_t>(512, 0));
}

TEST(Mixer, TonesSumAtTheirGainsPerChannel) {
    // A tone only in the left channel leaves the right one at the pickup.
    AudioEngine audio;
    audio.masterVolume = 1.0;
    publish(audio, {tone(1000, 0.5)}, {{0.4, 0.0}}, 0.0, 0.5);
    const auto out = render(audio, 480);
    bool anyPositive = false, anyNegative = false;
    for (int k = 0; k < 480; ++k) {
        // The same sample as in DcLeft: a pickup of 0.5 at full volume, untouched by the tone on
        // the left.
        ASSERT_EQ(out[2 * k + 1], 23023) << k;
        anyPositive |= out[2 * k] > 0;
        anyNegative |= out[2 * k] < 0;
    }
    EXPECT_TRUE(anyPositive && anyNegative);
    // 48 frames per period at 1000 Hz: frame k and k + 48 nearly coincide.
    EXPECT_NEAR(out[2 * 10], out[2 * 58], 1);
}

// The first render leaves a larger block behind: five sources, a stronger pickup and a listener.
// The second must sound exactly as on an engine that never saw it, so nothing from the longer
// lists may survive.
TEST(Mixer, KeptBlockCopyDoesNotLeakIntoTheNextBlock) {
    AudioEngine reused, fresh;
    reused.masterVolume = fresh.masterVolume = 1.0;
    publish(reused, {tone(200), tone(300), tone(400), tone(500), tone(600)},
            {{0.1, 0.2}, {0.2, 0.1}, {0.3, 0.3}, {0.1, 0.1}, {0.2, 0.2}}, 0.4, 0.3);
    test::republish(reused, [](AudioSnapshot& s) {
        s.listenerPresent = true;
        s.listenerX = 17;
    });
    render(reused, 1024);

    publish(reused, {tone(700), tone(900)}, {{0.3, 0.2}, {0.2, 0.3}}, 0.05, -0.05);
    test::republish(reused, [](AudioSnapshot& s) { s.listenerPresent = false; });
    // The fresh engine starts from zero phases, so the reused one has to as well for the blocks to
    // be comparable.
    reused.phaseResetRequested = true;
    publish(fresh, {tone(700), tone(900)}, {{0.3, 0.2}, {0.2, 0.3}}, 0.05, -0.05);
    test::republish(fresh, [](AudioSnapshot& s) { s.listenerX = 17; });
    EXPECT_EQ(render(reused, 1024), render(fresh, 1024));
    EXPECT_EQ(reused.peakLevel.load(), fresh.peakLevel.load());
}

// The mixer written frame by frame, straight from its definition; the real one
// walks sources over chunks of frames and must agree with it in every phase
// to the last bit.
struct PlainMixer {
    std::vector<double> phases;

    // Renders into interleaved out and returns the peak. Here v is the volume; muting is not
    // modelled.
    double render(const AudioSnapshot& s, double v, bool reset, std::int16_t* out, int frames) {
        // Clearing must come before the size check: it leaves a size of zero, which then makes the
        // next line refill with zeros even if the source count is unchanged. The other way round,
        // the loop would index an empty vector.
        if (reset) phases.clear();
        if (phases.size() != s.sources.size()) phases.assign(s.sources.size(), 0.0);
        const double invRate = 1.0 / 48000;
        double peak = 0.0;
        for (int k = 0; k < frames; ++k) {
            double accL = s.pickupLeft * 1.15;
            double accR = s.pickupRight * 1.15;
            for (std::size_t j = 0; j < s.sources.size(); ++j) {
                // Keep this grouping and the single subtraction below. The phases are compared
                // with exact equality, and floating-point products change in the last bit when
                // regrouped.
                double phase = phases[j] + (s.sources[j].frequency * 6.283185307179586) * invRate;
                if (phase > 6.283185307179586) phase = phase - 6.283185307179586;
                phases[j] = phase;
                const double tone = (std::sin(2 * phase) * 0.22 + std::sin(phase)) * s.sources[j].amplitude;
                // By this point the phase has already advanced, so a source without a gain still
                // keeps time.
                const StereoGain g = j < s.gains.size() ? s.gains[j] : StereoGain{};
                accL = accL + g.left * tone;
                accR = accR + g.right * tone;
            }
            double sample[2];
            const double acc[2] = {accL, accR};
            for (int ch = 0; ch < 2; ++ch) {
                const double y = v * acc[ch];
                // The curve reaches ±1 at y = ±1 with slope 1.5 − 1.5 = 0, so it meets the hard
                // limits without a corner.
                const double c = y > 1.0 ? 1.0 : (y < -1.0 ? -1.0 : (1.5 - (y * 0.5) * y) * y);
                sample[ch] = c * 30000;
            }
            // Uses the values before truncation, over both channels. As c stays within ±1 they
            // stay within ±30000, so the clamp to 32760 below does not change them.
            peak = std::max(peak, std::max(std::fabs(sample[0]), std::fabs(sample[1])));
            for (int ch = 0; ch < 2; ++ch)
                out[2 * k + ch] = static_cast<std::int16_t>(static_cast<int>(std::min(32760.0, std::max(-32760.0, sample[ch]))));
        }
        return peak / 32760;
    }
};

// The phases must agree to the last bit on every vector path. The tones come
// from phasors and a sin/cos kernel, a few units in the last place from the
// library's sin, so a sample may be one step off where the exact sum sits on
// a step; over these blocks that happens nowhere or almost nowhere.
TEST(Mixer, MatchesTheFrameByFrameDefinition) {
    test::forEachSimdLevel([](SimdLevel) {
        // Both mixers outlive the steps, so each step also tests what the one before left in the
        // phases.
        AudioEngine audio;
        PlainMixer plain;
        struct Step { int sources; int gains; double volume; bool reset; int frames; double pickup; };
        // The steps cover kept phases (3 to 3 sources), restarts by count and by flag, seven
        // sources without gains, a single frame, no sources and zero volume. The last one has no
        // frames but five sources: the phases must still become five zeros.
        const Step steps[] = {{3, 3, 0.92, false, 1024, 0.01}, {3, 3, 0.92, false, 1000, -0.2},
                              {37, 37, 1.0, false, 257, 0.3},  {37, 30, 0.6, false, 1024, 0.0},
                              {37, 37, 1.0, true, 1, 0.9},     {37, 37, 1.0, false, 1024, 0.9},
                              {0, 0, 1.0, false, 300, 0.5},    {120, 120, 0.92, false, 1024, -0.05},
                              {120, 120, 0.0, false, 513, 0.5}, {5, 5, 0.92, false, 0, 0.0}};
        int retune = 0;
        int differing = 0;
        for (const Step& step : steps) {
            SourceList sources;
            std::vector<StereoGain> gains;
            // In the third step source 4 runs at 60874 Hz, 1.268 turns a frame. One turn is taken
            // off, so its phase climbs by 0.268 turns a frame and leaves the range up to 2π, which
            // the mixer must reproduce exactly.
            for (int j = 0; j < step.sources; ++j) {
                // 60 Hz to beyond the sample rate, so some phases wrap every frame.
                sources.push_back(tone(60.0 + (j * 997 + retune * 13) % 1600 + (j == 4 ? 60000 : 0), 0.05 + 0.03 * (j % 30)));
                if (j < step.gains) gains.push_back({0.02 * (j % 9), 0.5 - 0.01 * (j % 40)});
            }
            // Shifts the frequencies before the next step, so steps with an equal count also test
            // retuning with kept phases.
            ++retune;
            publish(audio, sources, gains, step.pickup, -step.pickup * 0.5);
            audio.masterVolume = step.volume;
            audio.phaseResetRequested = step.reset;
            // The two spare samples stay 99 unless the reference itself writes past its block,
            // which is checked below.
            std::vector<std::int16_t> want(2 * static_cast<std::size_t>(step.frames) + 2, 99);
            // The reference reads the very snapshot that was published, so both mixers work from
            // the same input.
            const double wantPeak = plain.render(audio.publisher.lastPublished(), step.volume, step.reset, want.data(), step.frames);
            const auto got = render(audio, step.frames);
            ASSERT_EQ(got.size() + 2, want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_LE(std::abs(got[i] - want[i]), 1) << i;
                differing += got[i] != want[i] ? 1 : 0;
            }
            EXPECT_EQ(want.end()[-1], 99);
            // One sample step of slack, since the peak is measured in units of 1 / 32760.
            EXPECT_NEAR(audio.peakLevel.load(), wantPeak, 1.0 / 32760);
            EXPECT_EQ(audio.audioThreadState.phases(), plain.phases);
        }
        // The total runs over all steps of one level, so at most one sample in the whole run may
        // be off, and then by one.
        EXPECT_LE(differing, 1);
    });
}

}  // namespace
}  // namespace varn
