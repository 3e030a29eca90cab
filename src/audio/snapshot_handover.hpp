#pragma once
// Where the thread that steps the scene hands its snapshots to the audio
// thread. A triple buffer over three preallocated slots, as for the scope but
// the other way round: the publisher always has a slot of its own to fill,
// the audio thread keeps the one it works from until a newer one is ready,
// and one atomic exchange moves a slot between them. Neither side takes a
// lock or waits for the other, and the audio thread allocates nothing: any
// storage a slot needs is allocated, and later freed, by the publisher while
// the slot is its own.

#include <array>
#include <atomic>
#include <cstddef>

#include "audio/mixer.hpp"
#include "audio/snapshot.hpp"

namespace varn {

struct SnapshotSlot {
    AudioSnapshot snapshot;
    // Set by the publisher when the snapshot has more sources than the audio
    // thread last said it has room for. The audio thread trades its own
    // workspace for this one, leaving the smaller one here for the publisher
    // to free once the slot comes back.
    MixerWorkspace spare;
};

class SnapshotHandover {
public:
    // Publisher only: the slot to fill; its contents are those of an older
    // publication, or of the spare the audio thread left behind.
    SnapshotSlot& publisherSlot() { return slots_[back_]; }
    // Publisher only: hands the filled slot over and takes another to fill.
    void publish();
    // Publisher only: the snapshot the last publish() handed over (the first
    // slot's empty one before any). It stays as it was until the next
    // publish(), whichever thread holds it meanwhile.
    const AudioSnapshot& lastPublished() const { return slots_[lastPublished_].snapshot; }
    // Publisher only: how many sources the audio thread has room for, as it
    // last said. Never more than it has.
    std::size_t audioRoom() const { return audioRoom_.load(std::memory_order_acquire); }

    // Audio thread only: the newest slot handed over, or the one returned last
    // time when nothing newer came. Its snapshot is read-only; its spare is
    // the audio thread's to trade. Valid until the next call.
    SnapshotSlot& audioSlot();
    // Audio thread only: how many sources its workspace now has room for.
    void setAudioRoom(std::size_t sources) { audioRoom_.store(sources, std::memory_order_release); }

private:
    // The middle slot's index, with kFresh set while the audio thread has not taken it.
    static constexpr unsigned kFresh = 4;

    std::array<SnapshotSlot, 3> slots_{};
    std::atomic<unsigned> middle_{1};
    std::atomic<std::size_t> audioRoom_{0};
    unsigned back_ = 0;           // the publisher's
    unsigned lastPublished_ = 1;  // the publisher's: an empty slot at first
    unsigned front_ = 2;          // the audio thread's
};

}  // namespace varn
