#include "audio/field_sound.hpp"

#include <algorithm>

namespace varn {

FieldSoundFifo::FieldSoundFifo(int capacityFrames)
    : capacity_(std::max(capacityFrames, 1)),
      samples_(new float[2 * static_cast<std::size_t>(capacity_)]()) {}

int FieldSoundFifo::write(const float* interleaved, int frames) {
    if (frames <= 0) return 0;
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    // Acquire: the slots the consumer has given back are done being read.
    const std::uint64_t read = read_.load(std::memory_order_acquire);
    const int room = capacity_ - static_cast<int>(written - read);
    const int count = std::min(frames, room);
    const int at = static_cast<int>(written % static_cast<std::uint64_t>(capacity_));
    const int first = std::min(count, capacity_ - at);
    std::copy_n(interleaved, 2 * first, samples_.get() + 2 * at);
    std::copy_n(interleaved + 2 * first, 2 * (count - first), samples_.get());
    // Release: the frames are in their slots before the consumer can see them.
    written_.store(written + static_cast<std::uint64_t>(count), std::memory_order_release);
    return count;
}

int FieldSoundFifo::read(float* interleaved, int frames) {
    if (frames <= 0) return 0;
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    const int count = std::min(frames, static_cast<int>(written - read));
    const int at = static_cast<int>(read % static_cast<std::uint64_t>(capacity_));
    const int first = std::min(count, capacity_ - at);
    std::copy_n(samples_.get() + 2 * at, 2 * first, interleaved);
    std::copy_n(samples_.get(), 2 * (count - first), interleaved + 2 * first);
    read_.store(read + static_cast<std::uint64_t>(count), std::memory_order_release);
    return count;
}

int FieldSoundFifo::available() const {
    // The read count first: it never passes the written count, so one taken
    // later is never below it.
    const std::uint64_t read = read_.load(std::memory_order_acquire);
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    return std::min(static_cast<int>(written - read), capacity_);
}

FieldSoundFeed::FieldSoundFeed()
    : scratch_(new float[2 * static_cast<std::size_t>(kUpsampleFactor) * kMaxStepsPerPass]()) {}

int FieldSoundFeed::push(FieldSoundFifo& fifo, const float* ears12k, int steps) {
    int queued = 0;
    for (int done = 0; done < steps;) {
        const int count = std::min(kMaxStepsPerPass, steps - done);
        const float* ears = ears12k + 2 * static_cast<std::size_t>(done);
        left_.process(ears, count, 2, scratch_.get(), 2);
        right_.process(ears + 1, count, 2, scratch_.get() + 1, 2);
        // The filters run on even when the queue is full, so what is queued
        // next still follows from the ears without a seam in the filter.
        queued += fifo.write(scratch_.get(), kUpsampleFactor * count);
        done += count;
    }
    return queued;
}

void FieldSoundFeed::reset() {
    left_.reset();
    right_.reset();
}

}  // namespace varn
