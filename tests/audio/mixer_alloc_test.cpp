// Counts every allocation of the test program, to show that a block in
// steady state allocates nothing (the audio thread must not wait on the heap).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "audio/snapshot.hpp"
#include "sim/lab.hpp"

namespace {
std::atomic<long> allocationCount{0};

void* countedAlloc(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace varn {
namespace {

TEST(MixerAllocations, SteadyStateBlockAllocatesNothing) {
    Lab lab;
    AudioEngine audio;
    lab.listener = Listener{true, 96, 58};
    for (int i = 0; i < 100; ++i) addSource(lab.sources, 10 + i, 20 + i % 80, 60 + 15 * i, 0.5);
    lab.field.current.assign(kCellCount, 0.01);
    std::vector<std::int16_t> out(2 * kBlockFrames);

    publishAudioSnapshot(lab, audio, 0.92);
    renderAudioBlock(audio, out.data(), kBlockFrames, kStreamSampleRate);  // sizes the copy and phases

    long during = 0;
    for (int block = 0; block < 8; ++block) {
        // A new step between blocks, as while the scene runs: same source count.
        lab.sources[block].amplitude = 0.9;
        publishAudioSnapshot(lab, audio, 0.5);
        const long before = allocationCount.load();
        renderAudioBlock(audio, out.data(), kBlockFrames, kStreamSampleRate);
        during += allocationCount.load() - before;
    }
    EXPECT_EQ(during, 0);
    EXPECT_GT(audio.peakLevel.load(), 0.0);

    // The counter works: a larger scene must grow the copy.
    addSource(lab.sources, 5, 5, 440, 0.5);
    publishAudioSnapshot(lab, audio, 0.5);
    const long before = allocationCount.load();
    renderAudioBlock(audio, out.data(), kBlockFrames, kStreamSampleRate);
    EXPECT_GT(allocationCount.load() - before, 0);
}

}  // namespace
}  // namespace varn
