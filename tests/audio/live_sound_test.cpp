// varn-headless --play against a real sound server: what reaches the sink is
// recorded from its monitor and checked for the tones the scene should make,
// and the program is put through a server that is missing, paused or killed.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/tick.hpp"
#include "audio/audio_engine.hpp"
#include "audio/recording.hpp"
#include "audio/sound_server.hpp"
#include "scene/presets.hpp"
#include "scene/wall_grid.hpp"
#include "sim/field_buffers.hpp"
#include "app/session.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace varn {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::ChildResult;
using testing::Recorder;
using testing::Recording;
using testing::SoundServer;

constexpr long kRate = 48000;

std::vector<std::string> headless(std::vector<std::string> args) {
    args.insert(args.begin(), VARN_HEADLESS_PATH);
    return args;
}

// The tones' amplitudes in the output as the Demo scene's gains predict them,
// at the default volume 0.92. Each tone is sin(φ) + 0.22·sin(2φ) times its
// amplitude and gain; the 330 Hz tone's second harmonic starts in phase with
// the 660 Hz tone (both restart at phase 0 when the scene's sources appear),
// so at 660 Hz the two add. The soft clipper's slope at 0 is 1.5 and its
// cubic term costs under 1 % at these levels; full scale is 30000.
struct DemoLevels {
    double left330, left660, right660;
};

DemoLevels predictedDemoLevels() {
    auto session = std::make_unique<Session>();
    AudioEngine* audio = &session->audio;
    prepareSession(*session);
    loadScene(*session, loadDemoScene);
    onTick(*session, TickInputs{});
    const auto& g = audio->publisher.lastPublished().gains;
    const auto& s = audio->publisher.lastPublished().sources;
    const double scale = 30000.0 * 1.5 * 0.92;
    return {scale * s[0].amplitude * g[0].left,
            scale * (s[1].amplitude * g[1].left + 0.22 * s[0].amplitude * g[0].left),
            scale * (s[1].amplitude * g[1].right + 0.22 * s[0].amplitude * g[0].right)};
}

// The 660 Hz tone over one second starting `from`, in both channels, matches
// the prediction within 2 dB.
void expectDemo660(const Recording& rec, long from) {
    const DemoLevels want = predictedDemoLevels();
    EXPECT_NEAR(testing::decibels(rec.toneAmplitude(0, 660, from, kRate), want.left660), 0.0, 2.0);
    EXPECT_NEAR(testing::decibels(rec.toneAmplitude(1, 660, from, kRate), want.right660), 0.0, 2.0);
}

class LiveSound : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!server.start(why)) GTEST_SKIP() << "no sound server for this test: " << why;
    }

    // Starts recording and waits until the null sink keeps real time.
    void record(Recorder& recorder) {
        ASSERT_TRUE(recorder.start(server));
        ASSERT_TRUE(server.waitForSinkLatencyBelow(100ms));
    }

    // Waits up to 3 s for the program's stream to show up on the server.
    bool streamAppears() {
        for (int i = 0; i < 60; ++i) {
            if (server.sinkInputCount() > 0) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    SoundServer server;
};

TEST_F(LiveSound, DemoSceneIsHeardAtTheLevelsItsGainsPredictWithoutDropouts) {
    Recorder recorder;
    record(recorder);
    const ChildResult run = testing::runProgram(headless({"--play", "3"}), server.clientEnv(), 15s);
    Recording rec{recorder.stop()};
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_EQ(run.errorText, "");

    const long begin = rec.soundBegin(), end = rec.soundEnd();
    ASSERT_GE(end - begin, 2 * kRate) << "only " << (end - begin) << " frames of sound";
    EXPECT_LE(rec.longestQuietRun(begin, end), kBlockFrames);

    const DemoLevels want = predictedDemoLevels();
    const long from = begin + kRate / 4;
    EXPECT_NEAR(testing::decibels(rec.toneAmplitude(0, 330, from, kRate), want.left330), 0.0, 2.0);
    expectDemo660(rec, from);
    // Nothing else of note: a tone the scene does not hold stays far below.
    EXPECT_LT(rec.toneAmplitude(0, 440, from, kRate), want.left660 / 100);
}

TEST_F(LiveSound, MutedPlayStreamsSilence) {
    Recorder recorder;
    record(recorder);
    ChildProcess play;
    ASSERT_TRUE(play.start(headless({"--play", "2", "--mute"}), server.clientEnv()));
    EXPECT_TRUE(streamAppears());
    const ChildResult run = play.wait(15s);
    Recording rec{recorder.stop()};
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_GT(rec.frames(), kRate);
    EXPECT_EQ(rec.peak(0, rec.frames()), 0);
}

TEST_F(LiveSound, WithoutAnySoundServerPlayExitsThreeWithOneLine) {
    if (testing::hasSoundCard()) GTEST_SKIP() << "a sound card here would play without the server";
    const ChildResult run =
        testing::runProgram(headless({"--play", "2"}), {{"PULSE_SERVER", server.deadAddress()}}, 15s);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.errorText.rfind("varn-headless: no audio output device: ", 0), 0u) << run.errorText;
    EXPECT_EQ(run.errorText.find('\n'), run.errorText.size() - 1) << run.errorText;
    // It gives up at once instead of playing the scene silently.
    EXPECT_LT(run.seconds, 2.0);
}

TEST_F(LiveSound, SoundComesBackAfterTheServerWasPaused) {
    Recorder before;
    record(before);
    ChildProcess play;
    ASSERT_TRUE(play.start(headless({"--play", "5"}), server.clientEnv()));
    ASSERT_TRUE(streamAppears());
    std::this_thread::sleep_for(500ms);
    server.pause();
    std::this_thread::sleep_for(500ms);
    server.resume();
    // Only what plays after the pause counts.
    std::this_thread::sleep_for(300ms);
    Recorder after;
    ASSERT_TRUE(after.start(server));
    const ChildResult run = play.wait(15s);
    Recording rec{after.stop()};
    before.stop();

    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const long begin = rec.soundBegin(), end = rec.soundEnd();
    ASSERT_GE(end - begin, kRate + kRate / 4) << "only " << (end - begin) << " frames of sound after the pause";
    expectDemo660(rec, begin + kRate / 8);
}

TEST_F(LiveSound, KilledServerNeitherCrashesNorHoldsUpShutdown) {
    ChildProcess play;
    ASSERT_TRUE(play.start(headless({"--play", "3"}), server.clientEnv()));
    ASSERT_TRUE(streamAppears());
    server.kill();
    const ChildResult run = play.wait(15s);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0) << run.errorText;
    // Three seconds of play, then a shutdown that must not wait for the
    // vanished server.
    EXPECT_LT(run.seconds, 3.0 + 2.0);
}

TEST_F(LiveSound, StreamFindsAServerThatComesBack) {
    ChildProcess play;
    ASSERT_TRUE(play.start(headless({"--play", "7"}), server.clientEnv()));
    ASSERT_TRUE(streamAppears());
    server.kill();
    std::this_thread::sleep_for(700ms);
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    Recorder recorder;
    record(recorder);
    const ChildResult run = play.wait(20s);
    Recording rec{recorder.stop()};

    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const long begin = rec.soundBegin(), end = rec.soundEnd();
    ASSERT_GE(end - begin, kRate + kRate / 4) << "only " << (end - begin) << " frames of sound on the new server";
    expectDemo660(rec, begin + kRate / 8);
}

TEST(PlayOption, RefusesWhatALiveRunCannotDo) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--play", "-1"}, "varn-headless: --play \"-1\": out of range; allowed: 0..86400\n"},
        {{"--play", "soon"}, "varn-headless: --play \"soon\": not a finite number; allowed: 0..86400\n"},
        {{"--play", "2", "--ticks", "5"}, "varn-headless: --ticks: not allowed with --play\n"},
        {{"--audio", "x.wav", "--play", "2"}, "varn-headless: --audio: not allowed with --play\n"},
    };
    for (const auto& c : cases) {
        const ChildResult run = testing::runProgram(headless(c.args), {}, 15s);
        EXPECT_EQ(run.exitCode, 2) << c.args[0];
        EXPECT_EQ(run.errorText, c.error);
    }
}

}  // namespace
}  // namespace varn
