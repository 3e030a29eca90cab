// The field sound's queue between its two threads, and the audio thread
// playing the field: it never takes a lock or allocates, and the scope shows
// what it played. Run under ThreadSanitizer too (label `threads`).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/field_sound.hpp"
#include "audio/lock_count.hpp"
#include "audio/probe_device.hpp"
#include "audio/output_device.hpp"
#include "audio/output_stream.hpp"
#include "support/counting_new.hpp"
#include "support/published_snapshot.hpp"

namespace varn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// A numbered stream of frames from one thread to the other through a small
// queue, in writes and reads of changing sizes: every frame arrives, once,
// in order, whole. The writer offers again what did not fit.
TEST(FieldSoundFifoThreads, EveryFrameArrivesOnceInOrder) {
    constexpr int kFrames = 400000;
    FieldSoundFifo fifo(1000);
    std::thread producer([&] {
        std::vector<float> frames(2 * 700);
        std::uint32_t state = 1u;
        for (int next = 0; next < kFrames;) {
            state = state * 1664525u + 1013904223u;
            const int size = std::min(1 + static_cast<int>((state >> 16) % 700), kFrames - next);
            for (int k = 0; k < size; ++k) {
                frames[2 * k] = static_cast<float>(next + k);
                frames[2 * k + 1] = -static_cast<float>(next + k);
            }
            int sent = 0;
            while (sent < size) {
                sent += fifo.write(frames.data() + 2 * sent, size - sent);
                if (sent < size) std::this_thread::yield();
            }
            next += size;
        }
    });
    std::vector<float> out(2 * 900);
    std::uint32_t state = 2u;
    int expected = 0;
    bool inOrder = true;
    while (expected < kFrames && inOrder) {
        state = state * 1664525u + 1013904223u;
        const int got = fifo.read(out.data(), 1 + static_cast<int>((state >> 16) % 900));
        for (int k = 0; k < got; ++k) {
            inOrder = inOrder && out[2 * k] == static_cast<float>(expected) &&
                      out[2 * k + 1] == -static_cast<float>(expected);
            ++expected;
        }
        const int available = fifo.available();
        inOrder = inOrder && available >= 0 && available <= fifo.capacity();
        if (got == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(inOrder) << "near frame " << expected;
    EXPECT_EQ(expected, kFrames);
    EXPECT_EQ(fifo.available(), 0);
}

TEST(FieldSoundThreads, TheAudioThreadPlaysTheFieldWithoutLockingOrAllocating) {
    AudioEngine audio;
    audio.masterVolume = 1.0;
    test::publishSnapshot(audio, AudioSnapshot{});
    auto probe = std::make_shared<DeviceProbe>();
    startAudio(audio, std::make_unique<ProbeDevice>(probe));
    ASSERT_TRUE(waitUntil([&] { return probe->written.load() >= kStreamBufferCount; }));

    // A 375 Hz tone of 1 Pa peak at both ears, a whole queue's worth (an
    // exact number of its periods, 32 steps each).
    const int steps = kFieldSoundCapacityFrames / kUpsampleFactor;
    std::vector<float> ears(2 * static_cast<std::size_t>(steps));
    for (int i = 0; i < steps; ++i) ears[2 * i] = ears[2 * i + 1] = static_cast<float>(std::sin(0.19634954084936207 * i));
    ASSERT_EQ(audio.fieldFeed.push(audio.fieldSound, ears.data(), steps), kFieldSoundCapacityFrames);
    audio.fieldSoundOn = true;

    const int onBlocks = kFieldSoundCapacityFrames / kBlockFrames;
    probe->granted.fetch_add(onBlocks);
    ASSERT_TRUE(waitUntil([&] { return probe->written.load() >= kStreamBufferCount + onBlocks; }));
    // The scope shows the last block played: the tone, at the level of 1 Pa.
    ASSERT_TRUE(waitUntil([&] { return audio.scope.latest().sequence >= kStreamBufferCount + onBlocks - 1; }));
    const ScopeBlock& heard = audio.scope.latest();
    const auto [low, high] = std::minmax_element(heard.samples.begin(), heard.samples.end());
    EXPECT_NEAR(*high, 15246, 20);
    EXPECT_NEAR(*low, -15246, 20);
    EXPECT_EQ(audio.fieldFramesConsumed.load(), kFieldSoundCapacityFrames);
    EXPECT_EQ(audio.fieldUnderruns.load(), 0);

    // A little more queued, then off: the audio thread drops it.
    ASSERT_EQ(audio.fieldFeed.push(audio.fieldSound, ears.data(), 250), 1000);
    audio.fieldSoundOn = false;
    probe->granted.fetch_add(2);
    ASSERT_TRUE(waitUntil([&] { return probe->written.load() >= kStreamBufferCount + onBlocks + 2; }));
    ASSERT_TRUE(stopAudio(audio));

    EXPECT_EQ(audio.fieldSound.available(), 0);
    EXPECT_EQ(probe->locksWhileOpen.load(), 0);
    EXPECT_EQ(probe->allocationsWhileOpen.load(), 0);
}

}  // namespace
}  // namespace varn
