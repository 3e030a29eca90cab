// The audio thread against the thread that publishes: it never takes a lock,
// never allocates, and never waits for a publication in progress, however
// many sources come and go. Run under ThreadSanitizer too (label `threads`).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/lock_count.hpp"
#include "audio/probe_device.hpp"
#include "audio/mixer.hpp"
#include "audio/output_device.hpp"
#include "audio/output_stream.hpp"
#include "sim/lab.hpp"
#include "support/counting_new.hpp"
#include "support/published_snapshot.hpp"

namespace varn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// The counters themselves: a lock or an allocation on a thread shows on
// that thread alone.
TEST(RealTimeCounters, SeeALockAndAnAllocationOnTheirOwnThread) {
    std::mutex m;
    const long locks = testing::locksOnThisThread();
    long otherThreadLocks = -1;
    std::thread([&] {
        const long before = testing::locksOnThisThread();
        { std::lock_guard lock(m); }
        otherThreadLocks = testing::locksOnThisThread() - before;
    }).join();
    EXPECT_EQ(otherThreadLocks, 1);
    EXPECT_EQ(testing::locksOnThisThread(), locks);
    { std::lock_guard lock(m); }
    EXPECT_EQ(testing::locksOnThisThread(), locks + 1);
    const long allocations = countedAllocationsOnThisThread();
    auto box = std::make_unique<int>(1);
    EXPECT_EQ(countedAllocationsOnThisThread(), allocations + 1);
}

TEST(RealTime, TheAudioThreadNeitherLocksNorAllocatesWhileSourcesComeAndGo) {
    auto lab = std::make_unique<Lab>();
    AudioEngine audio;
    lab->scene.listener = Listener{true, 96, 58};
    lab->field.current.assign(kCellCount, 0.01);
    publishAudioSnapshot(*lab, audio, 0.92);

    auto probe = std::make_shared<DeviceProbe>();
    startAudio(audio, std::make_unique<ProbeDevice>(probe));
    ASSERT_TRUE(waitUntil([&] { return probe->written.load() >= kStreamBufferCount; }));

    // Sources added one at a time, in hundreds and thousands, removed, and a
    // restart: each publication is followed by a block of the audio thread's.
    const int changes[] = {1, 1, 1, 50, 0, 500, -300, 0, 3000, 1, 1, -3254, 2000};
    int step = 0;
    for (const int change : changes) {
        SourceList& sources = lab->scene.sources;
        if (change < 0) sources.resize(sources.size() - static_cast<std::size_t>(-change));
        for (int i = 0; i < change; ++i) {
            const int n = static_cast<int>(sources.size());
            addSource(sources, 5 + n % 180, 5 + n % 100, 60 + n % 1500, 0.3);
        }
        if (change == 0) audio.phaseResetRequested = true;
        audio.muted = step % 4 == 3;
        publishAudioSnapshot(*lab, audio, 0.5 + 0.03 * step);
        const int before = probe->written.load();
        probe->granted.fetch_add(2);
        ASSERT_TRUE(waitUntil([&] { return probe->written.load() >= before + 2; })) << "step " << step;
        ++step;
    }
    ASSERT_TRUE(stopAudio(audio));

    EXPECT_EQ(probe->locksWhileOpen.load(), 0);
    EXPECT_EQ(probe->allocationsWhileOpen.load(), 0);
    // The last blocks were mixed from the last publication, all its sources.
    ASSERT_GT(lab->scene.sources.size(), 1000u);
    EXPECT_EQ(audio.audioThreadState.current().sources.size(), lab->scene.sources.size());
    EXPECT_EQ(audio.audioThreadState.phases().size(), lab->scene.sources.size());
}

// The first sample pair of a block mixed on its own from `snapshot`.
std::pair<std::int16_t, std::int16_t> firstSamples(const AudioSnapshot& snapshot) {
    AudioEngine engine;
    engine.masterVolume = 1.0;
    test::publishSnapshot(engine, snapshot);
    std::vector<std::int16_t> out(2 * 64);
    renderAudioBlock(engine, out.data(), 64, kStreamSampleRate);
    return {out[0], out[1]};
}

// The publisher is held between filling its slot and handing it over while
// the audio thread mixes block after block: every one of those comes whole
// from the snapshot before, and the new one is heard once handed over.
TEST(RealTime, BlocksGoOnFromTheLastSnapshotWhileAPublicationIsHalfDone) {
    // Constant pickups and silent sources: every sample of a block is the same,
    // and tells which snapshot it came from.
    AudioSnapshot before;
    before.pickupLeft = 0.5;
    before.pickupRight = -0.25;
    AudioSnapshot after;
    after.pickupLeft = -0.4;
    after.pickupRight = 0.3;
    for (int j = 0; j < 300; ++j) after.sources.push_back(SoundSource{10.0, 10.0, 100.0 + j, 0.5, 0, 0});
    after.gains.assign(after.sources.size(), StereoGain{0.0, 0.0});
    const auto valueBefore = firstSamples(before);
    const auto valueAfter = firstSamples(after);
    ASSERT_NE(valueBefore, valueAfter);

    AudioEngine audio;
    audio.masterVolume = 1.0;
    test::publishSnapshot(audio, before);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<int> blocksAfter{0};
    std::atomic<bool> mixedUp{false};
    std::thread audioThread([&] {
        std::vector<std::int16_t> out(2 * 256);
        while (!stop.load()) {
            renderAudioBlock(audio, out.data(), 256, kStreamSampleRate);
            const std::pair<std::int16_t, std::int16_t> first{out[0], out[1]};
            for (std::size_t k = 0; k < out.size(); k += 2)
                if (out[k] != first.first || out[k + 1] != first.second) mixedUp = true;
            if (first == valueAfter) ++blocksAfter;
            else if (first != valueBefore) mixedUp = true;
            ++blocks;
        }
    });
    auto letBlocksPass = [&](int count) {
        const int from = blocks.load();
        return waitUntil([&] { return blocks.load() >= from + count; });
    };

    ASSERT_TRUE(letBlocksPass(5));
    // Filled a piece at a time, with blocks mixed in between.
    AudioSnapshot& slot = audio.publisher.beginPublication();
    slot.pickupLeft = after.pickupLeft;
    slot.pickupRight = after.pickupRight;
    ASSERT_TRUE(letBlocksPass(10));
    slot.sources = after.sources;
    ASSERT_TRUE(letBlocksPass(10));
    slot.gains = after.gains;
    slot.listenerPresent = after.listenerPresent;
    ASSERT_TRUE(letBlocksPass(10));
    EXPECT_EQ(blocksAfter.load(), 0);

    audio.publisher.finishPublication();
    EXPECT_TRUE(waitUntil([&] { return blocksAfter.load() >= 5; }));
    stop = true;
    audioThread.join();
    EXPECT_FALSE(mixedUp.load());
}

}  // namespace
}  // namespace varn
