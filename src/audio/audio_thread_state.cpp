#include "audio/audio_thread_state.hpp"

#include <algorithm>
#include <utility>

#include "audio/snapshot_handover.hpp"

namespace varn {

AudioThreadState::AudioThreadState() {
    // Allocated here, by whoever builds the engine, never by the audio thread.
    for (auto& buffer : sampleBuffers) buffer.assign(2 * kBlockFrames, 0);
}

const AudioSnapshot* AudioThreadState::beginBlock(SnapshotHandover& handover, bool resetPhases) {
    SnapshotSlot& slot = handover.audioSlot();
    const std::size_t n = slot.snapshot.sources.size();
    std::vector<double>& phases = workspace_.phases;
    if (workspace_.room() < n) {
        if (slot.spare.room() < n) return nullptr;
        // The bigger workspace comes in, the smaller goes back with the slot
        // for the publisher to free. Phases that would carry on are copied
        // into storage already there.
        std::swap(workspace_, slot.spare);
        if (slot.spare.phases.size() == n) phases.assign(slot.spare.phases.begin(), slot.spare.phases.end());
        else phases.clear();
        handover.setAudioRoom(workspace_.room());
    }
    current_ = &slot.snapshot;

    // Any change in the number of sources restarts every tone, not only the
    // new ones; phases then line up with source indices again. Everything
    // below stays within the room checked above.
    if (resetPhases) phases.clear();
    if (phases.size() != n) phases.assign(n, 0.0);
    MixerScratch& scratch = workspace_.scratch;
    if (scratch.voices.size() != n) {
        scratch.steps.resize(n);
        scratch.voices.resize(n);
        scratch.chunkPhases.resize(kChunkPhaseRows * n);
    }
    return current_;
}

const AudioSnapshot& AudioThreadState::current() const {
    static const AudioSnapshot kNone;
    return current_ ? *current_ : kNone;
}

}  // namespace varn
