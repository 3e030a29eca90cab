#include "audio/scope_handover.hpp"

#include <algorithm>

namespace varn {

void ScopeHandover::publish(const std::int16_t* interleaved, int frames) {
    ScopeBlock& block = slots_[back_];
    const int total = std::max(frames, 0);
    const int kept = std::min(total, kScopeFrames);
    const std::size_t silent = 2 * static_cast<std::size_t>(kScopeFrames - kept);
    std::fill_n(block.samples.begin(), silent, std::int16_t{0});
    std::copy_n(interleaved + 2 * static_cast<std::size_t>(total - kept), 2 * kept,
                block.samples.begin() + static_cast<std::ptrdiff_t>(silent));
    block.sequence = ++published_;
    // The exchange publishes the slot's contents and hands back the one the
    // reader gave up (or the stale middle one), which is now ours to fill.
    back_ = middle_.exchange(back_ | kFresh) & ~kFresh;
}

const ScopeBlock& ScopeHandover::latest() {
    if (middle_.load() & kFresh) front_ = middle_.exchange(front_) & ~kFresh;
    return slots_[front_];
}

}  // namespace varn
