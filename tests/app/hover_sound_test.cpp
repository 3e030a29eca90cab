// The hover sound on the real sound server: it is heard, a second request
// while it plays is dropped, and without a sound server nothing is started.

#include "app/hover_sound.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace varn {
namespace {

bool soundServerRuns() { return std::system("pactl info >/dev/null 2>&1") == 0; }

bool waitUntilQuiet(const HoverSound& sound) {
    for (int i = 0; i < 500 && sound.playing(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !sound.playing();
}

// Peak of what the default sink plays during the next `seconds`, recorded
// from its monitor into a file while `during` runs.
template <typename Action>
int recordedPeak(int seconds, Action during) {
    char path[] = "/tmp/varn-hover-sound-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    close(fd);
    const std::string command = "timeout " + std::to_string(seconds) +
                                " parec --raw --format=s16le --channels=1 --rate=48000 "
                                "--latency-msec=20 -d @DEFAULT_MONITOR@ > " + path;
    FILE* recorder = popen(command.c_str(), "r");
    if (recorder == nullptr) return -1;
    // The sound is only some 60 ms long: the recording must be running first.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    during();
    pclose(recorder);  // returns when the recording time is up

    int peak = 0;
    if (FILE* f = std::fopen(path, "rb")) {
        std::vector<std::int16_t> samples(4096);
        std::size_t n;
        while ((n = std::fread(samples.data(), sizeof(std::int16_t), samples.size(), f)) > 0) {
            for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(int(samples[i])));
        }
        std::fclose(f);
    }
    std::remove(path);
    return peak;
}

TEST(HoverSound, IsHeardAndSkippedWhileOursStillPlays) {
    if (!soundServerRuns()) GTEST_SKIP() << "needs a PulseAudio server (scripts/servers.sh)";
    HoverSound sound;
    bool first = false;
    bool second = true;
    bool playingAfterStart = false;
    const int peak = recordedPeak(3, [&] {
        first = sound.play();
        playingAfterStart = sound.playing();
        second = sound.play();
    });
    EXPECT_TRUE(first);
    EXPECT_TRUE(playingAfterStart);
    EXPECT_FALSE(second) << "the second request comes while the first still plays";
    EXPECT_EQ(sound.requests(), 2);
    EXPECT_EQ(sound.started(), 1);
    EXPECT_GT(peak, 300) << "the event sound reached the sound server";

    ASSERT_TRUE(waitUntilQuiet(sound));
    EXPECT_TRUE(sound.play()) << "once it has ended, the next one plays";
}

// Ended right after a request, before or after the worker took it up: the
// stop drops or plays it out, and waits for no sound that never started.
TEST(HoverSound, EndsPromptlyRightAfterARequest) {
    for (int i = 0; i < 5; ++i) {
        auto sound = std::make_unique<HoverSound>();
        EXPECT_TRUE(sound->play());
        const auto from = std::chrono::steady_clock::now();
        sound->requestStop();
        EXPECT_TRUE(sound->waitStopped(from + std::chrono::seconds(1))) << i;
        sound.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(1)) << i;
    }
}

TEST(HoverSound, WithoutASoundServerNothingStarts) {
    const char* previous = std::getenv("PULSE_SERVER");
    const std::string saved = previous ? previous : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/varn-no-sound-server", 1);
    {
        HoverSound sound;
        // Each request reaches the worker, which fails to start a sound and
        // is free again for the next one.
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(sound.play());
            EXPECT_TRUE(waitUntilQuiet(sound));
        }
        EXPECT_EQ(sound.started(), 0);
        EXPECT_EQ(sound.requests(), 2);
    }
    if (previous) {
        setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

}  // namespace
}  // namespace varn
