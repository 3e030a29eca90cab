// The acoustic view through the session, the tick and the sound: what the
// listener hears is the field, paced by the sound device, and heard in time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/session.hpp"
#include "app/step_with_sound.hpp"
#include "app/tick.hpp"
#include "app/undo_history.hpp"
#include "app/undoable_edits.hpp"
#include "audio/mixer.hpp"
#include "scene/presets.hpp"
#include "sim/acoustic_field.hpp"
#include "support/acoustic_soak.hpp"
#include "support/field_checks.hpp"

namespace varn {
namespace {

std::unique_ptr<Session> acousticSession(ScenePreset preset) {
    auto session = std::make_unique<Session>();
    prepareSession(*session);
    loadScene(*session, preset);
    setView(*session, ViewKind::AcousticLevel);
    return session;
}

double rmsDb(const std::int16_t* samples, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    return 10.0 * std::log10(sum / double(count) + 1e-12);
}

TEST(AcousticView, SwitchingHandsTheSoundToTheFieldAndUndoHandsItBack) {
    auto session = std::make_unique<Session>();
    prepareSession(*session);
    loadScene(*session, loadDemoScene);
    for (int t = 0; t < 3; ++t) onTick(*session, TickInputs{});
    ASSERT_FALSE(testing::atRest(session->lab.field));

    UndoHistory history;
    setViewUndoable(*session, history, ViewKind::AcousticLevel);
    EXPECT_TRUE(session->audio.fieldSoundOn.load());
    EXPECT_TRUE(testing::atRest(session->lab.field));
    onTick(*session, TickInputs{});
    EXPECT_EQ(acousticStepCount(session->lab.acoustic), kAcousticStepsPerTick);

    // The other display of the same field goes on where it was.
    setViewUndoable(*session, history, ViewKind::AcousticPressure);
    onTick(*session, TickInputs{});
    EXPECT_EQ(acousticStepCount(session->lab.acoustic), 2 * kAcousticStepsPerTick);

    AtmosphereSliders sliders;
    ASSERT_TRUE(history.undo(*session, sliders));
    EXPECT_EQ(session->view.kind, ViewKind::AcousticLevel);
    ASSERT_TRUE(history.undo(*session, sliders));
    EXPECT_EQ(session->view.kind, ViewKind::HeatMap);
    EXPECT_FALSE(session->audio.fieldSoundOn.load());
}

// Without a device a tick is a thirtieth of a second of the field, and the
// blocks rendered for it find every frame they need.
TEST(AcousticView, WithoutADeviceEachTickIsATickOfStepsAndNoFrameIsMissing) {
    auto session = acousticSession(loadDemoScene);
    SoundPace pace;
    double loudest = -1e9;
    for (int t = 0; t < 45; ++t) {
        stepWithSound(*session, TickInputs{}, pace, [&](const std::int16_t* block) {
            loudest = std::max(loudest, rmsDb(block, 2 * kBlockFrames));
            return true;
        });
    }
    EXPECT_EQ(acousticStepCount(session->lab.acoustic), 45 * kAcousticStepsPerTick);
    EXPECT_EQ(session->audio.fieldUnderruns.load(), 0);
    // The Demo's sources reach the listener within the second and a half.
    EXPECT_GT(loudest, 40.0);
}

// The window's timer against the device's clock, in simulated time: ticks
// every 33 ms (not 1/30 s), blocks as the device frees them. Returns the
// frames that went missing after the first second.
struct DeviceClock {
    explicit DeviceClock(Session& s) : session(s) {}
    Session& session;
    double nowMs = 0.0;
    long long blocks = 0;
    long long ticks = 0;
    std::vector<std::int16_t> block = std::vector<std::int16_t>(2 * kBlockFrames);
    std::vector<std::int16_t> heard;  // every frame the device played, in order

    static constexpr double kTickMs = 33.0;
    static constexpr double kBlockMs = 1000.0 * kBlockFrames / kStreamSampleRate;

    // The device takes four blocks to start, then one each time one has played.
    double nextBlockMs() const {
        return blocks < kStreamBufferCount ? 0.0 : (blocks - kStreamBufferCount + 1) * kBlockMs;
    }

    void runUntil(double endMs, bool keep = false) {
        while (true) {
            const double tickAt = ticks * kTickMs;
            const double blockAt = nextBlockMs();
            const double at = std::min(tickAt, blockAt);
            if (at > endMs) break;
            nowMs = at;
            if (blockAt <= tickAt) {
                renderAudioBlock(session.audio, block.data(), kBlockFrames, kStreamSampleRate);
                if (keep) heard.insert(heard.end(), block.begin(), block.end());
                blocks += 1;
            } else {
                onTick(session, TickInputs{}, TickPicture::Skip);
                ticks += 1;
            }
        }
        nowMs = endMs;
    }
    // When the device plays the frame rendered as `frame` of those kept from `startFrame`.
    double playedAtMs(long long frame) const { return 1000.0 * frame / kStreamSampleRate; }
};

void checkQueueOver(double seconds) {
    auto session = acousticSession(loadDemoScene);
    session->audio.audioReady = true;
    DeviceClock clock(*session);
    clock.runUntil(1000.0);
    const long long missingAtStart = session->audio.fieldUnderruns.load();
    int deepest = kFieldSoundLead;
    int fullest = 0;
    for (double ms = 1000.0; ms < 1000.0 * seconds; ms += 7.0) {
        clock.runUntil(ms);
        const int queued = session->audio.fieldSound.available();
        deepest = std::min(deepest, queued);
        fullest = std::max(fullest, queued);
    }
    EXPECT_EQ(session->audio.fieldUnderruns.load(), missingAtStart);
    EXPECT_GT(deepest, 0);
    // Topped up to the lead each tick, never more: the queue does not grow.
    EXPECT_LE(fullest, kFieldSoundLead + 3);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kQueueSeconds = 4.0;
#else
constexpr double kQueueSeconds = 20.0;
#endif

TEST(AcousticView, TheQueueToTheDeviceNeitherGrowsNorRunsDry) { checkQueueOver(kQueueSeconds); }

TEST(AcousticViewSoak, TheQueueToTheDeviceHoldsForTenMinutes) {
    checkQueueOver(testing::acousticSoakSeconds());
}

// A source placed beside the listener at any moment between two ticks is
// played by the device within 150 ms (the sound's own way through the air
// taken off).
TEST(AcousticView, ASourcePlacedIsHeardWithin150Ms) {
    for (const double phaseMs : {1.0, 11.0, 22.0, 32.0}) {
        SCOPED_TRACE(phaseMs);
        auto session = acousticSession(clearScene);
        placeListener(session->lab.scene.listener, {96, 58});
        session->audio.audioReady = true;
        DeviceClock clock(*session);
        clock.runUntil(600.0);
        const double editMs = 600.0 + phaseMs;
        clock.runUntil(editMs);
        const long long firstKept = clock.blocks * kBlockFrames;
        addSource(session->lab.scene.sources, 96, 50, 500, 1.0);
        clock.runUntil(editMs + 300.0, /*keep=*/true);
        // The first frame above a hundredth of the tone's steady level.
        const auto& heard = clock.heard;
        long long steadyPeak = 0;
        for (std::size_t i = heard.size() / 2; i < heard.size(); ++i)
            steadyPeak = std::max<long long>(steadyPeak, std::abs(int(heard[i])));
        ASSERT_GT(steadyPeak, 100);
        std::size_t first = 0;
        while (first < heard.size() && std::abs(int(heard[first])) * 100 < steadyPeak) ++first;
        const double travelMs = 1000.0 * 8 * kAcousticCellSize / 343.0;
        const double latencyMs = clock.playedAtMs(firstKept + long(first / 2)) - editMs - travelMs;
        EXPECT_LE(latencyMs, 150.0);
        std::printf("edit %.0f ms after a tick: heard after %.1f ms\n", phaseMs, latencyMs);
    }
}

// Behind a double slit the listener walking along the screen hears the
// fringes the level map shows: loud on the middle line, quiet at the first
// minimum, loud again at the next maximum.
TEST(AcousticView, WalkingAlongADoubleSlitsScreenIsHeardLoudAndQuiet) {
    auto session = acousticSession(clearScene);
    Scene& scene = session->lab.scene;
    // A concrete barrier from edge to edge with two slits 24 cells apart.
    paintWallRect(scene.grid, 60, 61, 0, kGridHeight - 1, kConcrete, 3.0);
    for (const int centre : {58 - 12, 58 + 12})
        for (int y = centre - 2; y <= centre + 2; ++y)
            for (int x = 60; x <= 61; ++x) eraseWallCell(scene.grid, x, y);
    addSource(scene.sources, 30, 58, 1000, 1.0);
    placeListener(scene.listener, {130, 58});
    SoundPace pace;
    for (int t = 0; t < 40; ++t) stepWithSound(*session, TickInputs{}, pace);

    // The fringes lie λL/d apart: 7.8 cells · 70 / 24 ≈ 23 cells at 1 kHz.
    std::vector<double> heardDb;
    for (int y = 58; y <= 58 + 30; ++y) {
        placeListener(scene.listener, {130, y});
        std::vector<std::int16_t> last;
        for (int t = 0; t < 3; ++t)
            stepWithSound(*session, TickInputs{}, pace, [&](const std::int16_t* block) {
                if (t == 2) last.insert(last.end(), block, block + 2 * kBlockFrames);
                return true;
            });
        heardDb.push_back(rmsDb(last.data(), last.size()));
    }
    const auto quietest = std::min_element(heardDb.begin(), heardDb.begin() + 20);
    EXPECT_GE(heardDb.front() - *quietest, 10.0);
    const auto nextLoud = std::max_element(quietest, heardDb.end());
    EXPECT_GE(*nextLoud - *quietest, 10.0);
}

}  // namespace
}  // namespace varn

namespace varn {
namespace {

// Slow motion takes one step a tick in the pressure display and feeds the
// device nothing meanwhile; the level display, and leaving it, run as before.
TEST(AcousticView, SlowMotionStepsOnceATickInThePressureDisplayAndFeedsNoSound) {
    auto session = acousticSession(loadDemoScene);
    session->audio.audioReady = true;
    std::vector<std::int16_t> block(2 * kBlockFrames);
    const auto playBlock = [&] {
        renderAudioBlock(session->audio, block.data(), kBlockFrames, kStreamSampleRate);
    };
    onTick(*session, TickInputs{});
    ASSERT_EQ(session->audio.fieldSound.available(), kFieldSoundLead);

    session->clock.slowMotion = true;
    long long steps = acousticStepCount(session->lab.acoustic);
    playBlock();
    onTick(*session, TickInputs{});
    // The level display ignores it: the queue is topped up as ever.
    EXPECT_FALSE(inSlowMotion(*session));
    EXPECT_GT(acousticStepCount(session->lab.acoustic) - steps, 1);
    EXPECT_EQ(session->audio.fieldSound.available(), kFieldSoundLead);

    setView(*session, ViewKind::AcousticPressure);
    ASSERT_TRUE(inSlowMotion(*session));
    steps = acousticStepCount(session->lab.acoustic);
    for (int t = 1; t <= 5; ++t) {
        playBlock();
        const int queued = session->audio.fieldSound.available();
        onTick(*session, TickInputs{});
        EXPECT_EQ(acousticStepCount(session->lab.acoustic), steps + t);
        EXPECT_EQ(session->audio.fieldSound.available(), queued);
    }
    // A paused field in slow motion still waits for its step.
    togglePause(*session);
    onTick(*session, TickInputs{});
    EXPECT_EQ(acousticStepCount(session->lab.acoustic), steps + 5);
    requestStep(*session);
    onTick(*session, TickInputs{});
    EXPECT_EQ(acousticStepCount(session->lab.acoustic), steps + 6);
    togglePause(*session);

    session->clock.slowMotion = false;
    onTick(*session, TickInputs{});
    EXPECT_EQ(session->audio.fieldSound.available(), kFieldSoundLead);
}

}  // namespace
}  // namespace varn
