#pragma once
// What only the audio thread touches: the mixer's workspace, the blocks it
// queues on the device, and the snapshot the last block was mixed from.

#include <array>
#include <cstdint>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/snapshot.hpp"

namespace varn {

inline constexpr int kStreamBufferCount = 4;
inline constexpr int kBlockFrames = 1024;
inline constexpr int kStreamSampleRate = 48000;

class SnapshotHandover;

class AudioThreadState {
public:
    AudioThreadState();
    AudioThreadState(const AudioThreadState&) = delete;
    AudioThreadState& operator=(const AudioThreadState&) = delete;

    // Takes the newest snapshot from the handover and readies the workspace
    // for its sources: their phases restart at zero when `resetPhases` or
    // when the number of sources changed, and carry on otherwise. Allocates
    // nothing. Null in the one case the publisher rules out: more sources
    // than any workspace at hand has room for.
    const AudioSnapshot* beginBlock(SnapshotHandover& handover, bool resetPhases);

    // The snapshot the last block was mixed from (empty before the first).
    const AudioSnapshot& current() const;

    // Each source's running phase, sized to the current snapshot's sources.
    std::vector<double>& phases() { return workspace_.phases; }
    const std::vector<double>& phases() const { return workspace_.phases; }
    MixerScratch& scratch() { return workspace_.scratch; }

    // The blocks queued on the device, each 2 · kBlockFrames interleaved samples.
    std::array<std::vector<std::int16_t>, kStreamBufferCount> sampleBuffers;

private:
    MixerWorkspace workspace_;
    const AudioSnapshot* current_ = nullptr;
};

}  // namespace varn
