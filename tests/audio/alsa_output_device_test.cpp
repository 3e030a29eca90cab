// The stream on the real ALSA device, in this process: a device that cannot
// open, and an underrun that the device must recover from by itself.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/alsa_output_device.hpp"
#include "audio/audio_engine.hpp"
#include "audio/output_stream.hpp"
#include "audio/recording.hpp"
#include "audio/sound_server.hpp"
#include "support/published_snapshot.hpp"

namespace varn {
namespace {

using namespace std::chrono_literals;
using testing::Recorder;
using testing::Recording;
using testing::SoundServer;

constexpr long kRate = 48000;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (hadOld_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

// One 660 Hz source heard at 0.3 in both channels.
void playOneTone(AudioEngine& audio) {
    SoundSource source;
    source.frequency = 660;
    source.amplitude = 1.0;
    AudioSnapshot s;
    s.sources = {source};
    s.gains = {StereoGain{0.3, 0.3}};
    test::publishSnapshot(audio, s);
}

// The real device, with a way to hold the audio thread up once before its
// next refill, as a machine too busy to schedule it would.
class StallingDevice : public OutputDevice {
public:
    explicit StallingDevice(std::unique_ptr<OutputDevice> inner, std::shared_ptr<std::atomic<bool>> stall)
        : inner_(std::move(inner)), stall_(std::move(stall)) {}
    bool open() override { return inner_->open(); }
    std::string openError() const override { return inner_->openError(); }
    bool waitWritable() override {
        if (stall_->exchange(false)) std::this_thread::sleep_for(400ms);
        return inner_->waitWritable();
    }
    void write(const std::int16_t* block) override { inner_->write(block); }
    void wake() override { inner_->wake(); }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<OutputDevice> inner_;
    std::shared_ptr<std::atomic<bool>> stall_;
};

bool waitReady(const AudioEngine& audio) {
    for (int i = 0; i < 300 && !audio.audioReady; ++i) std::this_thread::sleep_for(10ms);
    return audio.audioReady;
}

TEST(AlsaStream, DeviceThatCannotOpenKeepsTheStreamNotReadyAndSaysWhyOnce) {
    if (testing::hasSoundCard()) GTEST_SKIP() << "a sound card here would open without the server";
    SoundServer nobody;  // only for an address where nothing listens
    ScopedEnv env("PULSE_SERVER", nobody.deadAddress());

    AlsaOutputDevice probe;
    EXPECT_FALSE(probe.open());
    EXPECT_NE(probe.openError().find("\"default\""), std::string::npos) << probe.openError();

    AudioEngine audio;
    std::mutex lock;
    std::vector<std::string> reports;
    startAudio(audio, std::make_unique<AlsaOutputDevice>(), [&](const std::string& why) {
        std::lock_guard guard(lock);
        reports.push_back(why);
    });
    // Two more tries go by without a second report.
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(audio.audioReady);
    EXPECT_TRUE(stopAudio(audio, std::chrono::steady_clock::now() + 1s));
    std::lock_guard guard(lock);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], probe.openError());
}

TEST(AlsaStream, PlaysOnAfterAnUnderrun) {
    SoundServer server;
    std::string why;
    if (!server.start(why)) GTEST_SKIP() << "no sound server for this test: " << why;
    // A device on the sound server that reports its underruns to the
    // application instead of hiding them, so the stream has to recover.
    const std::string config = server.folder() + "/asound.conf";
    std::ofstream(config) << "</usr/share/alsa/alsa.conf>\n"
                             "pcm.varn_reports_underruns { type pulse handle_underrun true }\n";
    ScopedEnv alsaConfig("ALSA_CONFIG_PATH", config);
    ScopedEnv pulse("PULSE_SERVER", server.address());
    Recorder recorder;
    ASSERT_TRUE(recorder.start(server));
    ASSERT_TRUE(server.waitForSinkLatencyBelow(100ms));

    AudioEngine audio;
    playOneTone(audio);
    auto stall = std::make_shared<std::atomic<bool>>(false);
    startAudio(audio, std::make_unique<StallingDevice>(std::make_unique<AlsaOutputDevice>("varn_reports_underruns"), stall));
    ASSERT_TRUE(waitReady(audio));
    std::this_thread::sleep_for(500ms);
    // The audio thread is held up far longer than its four queued blocks
    // last: the device runs dry.
    stall->store(true);
    std::this_thread::sleep_for(1900ms);
    stopAudio(audio);
    Recording rec{recorder.stop()};

    // Sound, a drop-out of at least the stall minus the queue, and sound again
    // for most of the time after it.
    const long begin = rec.soundBegin(), end = rec.soundEnd();
    ASSERT_GT(end, begin);
    long gapEnd = begin, longest = 0, run = 0;
    for (long f = begin; f < end; ++f) {
        run = rec.quiet(f) ? run + 1 : 0;
        if (run > longest) longest = run, gapEnd = f + 1;
    }
    EXPECT_GE(longest, kRate / 5);
    EXPECT_GE(end - gapEnd, kRate) << "sound for only " << (end - gapEnd) << " frames after the underrun";
    const double want = 30000.0 * 1.5 * 0.92 * 0.3;  // small-signal slope of the soft clipper
    if (end - gapEnd >= kRate / 2) {
        EXPECT_NEAR(testing::decibels(rec.toneAmplitude(0, 660, gapEnd + kRate / 20, kRate / 2), want), 0.0, 2.0);
    }
}

}  // namespace
}  // namespace varn
