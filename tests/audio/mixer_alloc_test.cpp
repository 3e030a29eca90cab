// Counts every allocation of the test program, to show that a block in
// steady state allocates nothing (the audio thread must not wait on the heap).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "audio/snapshot.hpp"
#include "sim/lab.hpp"
#include "support/counting_new.hpp"

namespace varn {
namespace {

TEST(MixerAllocations, SteadyStateBlockAllocatesNothing) {
    Lab lab;
    AudioEngine audio;
    lab.scene.listener = Listener{true, 96, 58};
    for (int i = 0; i < 100; ++i) addSource(lab.scene.sources, 10 + i, 20 + i % 80, 60 + 15 * i, 0.5);
    lab.field.current.assign(kCellCount, 0.01);
    std::vector<std::int16_t> out(2 * kBlockFrames);

    publishAudioSnapshot(lab, audio, 0.92);
    renderAudioBlock(audio, out.data(), kBlockFrames, kStreamSampleRate);  // sizes the copy and phases

    long during = 0;
    for (int block = 0; block < 8; ++block) {
        // A new step between blocks, as while the scene runs: same source count.
        lab.scene.sources[block].amplitude = 0.9;
        publishAudioSnapshot(lab, audio, 0.5);
        const long before = countedAllocations();
        renderAudioBlock(audio, out.data(), kBlockFrames, kStreamSampleRate);
        during += countedAllocations() - before;
    }
    EXPECT_EQ(during, 0);
    EXPECT_GT(audio.peakLevel.load(), 0.0);

    // The counter works: a larger scene must grow the copy.
    addSource(lab.scene.sources, 5, 5, 440, 0.5);
    publishAudioSnapshot(lab, audio, 0.5);
    const long before = countedAllocations();
    renderAudioBlock(audio, out.data(), kBlockFrames, kStreamSampleRate);
    EXPECT_GT(countedAllocations() - before, 0);
}

}  // namespace
}  // namespace varn
