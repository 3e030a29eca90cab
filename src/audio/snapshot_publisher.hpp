#pragma once
// The publishing side of the snapshot handover, owned by the thread that
// steps the scene (the window's, or the headless run's): what it keeps
// between publications so that a tick in steady state allocates nothing, and
// the room the audio thread will need for the sources it publishes.

#include <cstddef>

#include "audio/gains.hpp"
#include "audio/snapshot.hpp"

namespace varn {

class SnapshotHandover;
struct Lab;

class SnapshotPublisher {
public:
    explicit SnapshotPublisher(SnapshotHandover& handover) : handover_(handover) {}
    SnapshotPublisher(const SnapshotPublisher&) = delete;
    SnapshotPublisher& operator=(const SnapshotPublisher&) = delete;

    // What the mixer needs of the scene and the field after a step; without
    // `fieldPickup` the pickup is zero (see publishAudioSnapshot).
    void publish(const Lab& lab, bool fieldPickup);

    // A publication in two halves: the snapshot to fill, which holds an
    // older publication until every field is written, then the handover.
    // Between the two the audio thread keeps mixing the last one handed over.
    AudioSnapshot& beginPublication();
    void finishPublication();

    // The snapshot the last publication handed over.
    const AudioSnapshot& lastPublished() const;

private:
    SnapshotHandover& handover_;
    // Rebuilt only when the walls change.
    WallPassMap wallPass_;
    // The lines one publication has traced, kept for their storage.
    TracedLines tracedLines_;
};

}  // namespace varn
