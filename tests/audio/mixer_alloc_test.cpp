// Counts every allocation of the test program, to show that a block never
// allocates (the audio thread must not wait on the heap): not in steady
// state, not on the first block, and not when a publication brings more
// sources, fewer, or a restart.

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

void addSources(Lab& lab, int count) {
    for (int i = 0; i < count; ++i) {
        const int n = static_cast<int>(lab.scene.sources.size());
        addSource(lab.scene.sources, 10 + n % 170, 20 + n % 80, 60 + 15 * (n % 100), 0.5);
    }
}

TEST(MixerAllocations, NoBlockAllocatesWhateverThePublicationBrings) {
    Lab lab;
    AudioEngine audio;
    lab.scene.listener = Listener{true, 96, 58};
    lab.field.current.assign(kCellCount, 0.01);
    std::vector<std::int16_t> out(2 * kBlockFrames);

    // Each step changes the scene before a publication, then one block is mixed.
    struct Step {
        const char* what;
        int add;       // sources added (negative: removed from the end)
        bool restart;  // as a scene load asks
    };
    const Step steps[] = {
        {"nothing yet", 0, false},  {"a first source", 1, false},  {"a second", 1, false},
        {"steady", 0, false},        {"a hundred more", 100, false}, {"steady again", 0, false},
        {"one more", 1, false},      {"one more again", 1, false},  {"thousands", 5000, false},
        {"half gone", -2600, false}, {"a restart", 0, true},        {"back up", 2600, false},
        {"all gone", -5104, false},  {"and back", 40, false},
    };
    long publicationAllocations = 0;
    for (const Step& step : steps) {
        if (step.add >= 0) addSources(lab, step.add);
        else lab.scene.sources.resize(lab.scene.sources.size() - static_cast<std::size_t>(-step.add));
        if (!lab.scene.sources.empty()) lab.scene.sources[0].amplitude = 0.9;
        if (step.restart) audio.phaseResetRequested = true;
        const long beforePublication = countedAllocations();
        publishAudioSnapshot(lab, audio, 0.5);
        publicationAllocations += countedAllocations() - beforePublication;

        const long before = countedAllocations();
        renderAudioBlock(audio, out.data(), kBlockFrames, kStreamSampleRate);
        EXPECT_EQ(countedAllocations() - before, 0) << step.what;
        // The block did mix the new sources (the pickup alone is never silent):
        // none was dropped for want of room.
        ASSERT_EQ(audio.audioThreadState.phases().size(), lab.scene.sources.size()) << step.what;
        EXPECT_GT(audio.peakLevel.load(), 0.0) << step.what;
    }
    // The counter works: the room for the new sources came from the publisher.
    EXPECT_GT(publicationAllocations, 0);
}

}  // namespace
}  // namespace varn
