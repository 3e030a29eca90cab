#include "audio/snapshot_handover.hpp"

namespace varn {

void SnapshotHandover::publish() {
    lastPublished_ = back_;
    // Release: the slot's contents are visible to whoever takes it. What comes
    // back is the slot the audio thread gave up, or the middle one it never
    // took; either way nobody else reads it any more.
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & ~kFresh;
}

SnapshotSlot& SnapshotHandover::audioSlot() {
    if (middle_.load(std::memory_order_relaxed) & kFresh)
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & ~kFresh;
    return slots_[front_];
}

}  // namespace varn
