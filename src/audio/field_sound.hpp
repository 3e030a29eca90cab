#pragma once
// The acoustic view's sound: the listener's ears sampled by the wave solver
// at 12 kHz, brought to the stream's 48 kHz by the thread that steps the
// solver and queued for the audio thread, which plays them in place of the
// mixer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/upsampler.hpp"

namespace varn {

// Pascals to the mixer's signal before volume: 1 Pa RMS (94 dB SPL) as a
// sine peaks at √2 Pa, and plays at the level of a mixer tone of amplitude
// 0.5, so √2 · gain = 0.5. The soft clipper's full scale at volume 1 is then
// a peak of 2.83 Pa (a sine of 100 dB SPL). The audio thread plays the queue
// through the mixer's output stage (renderAudioBlock, mixer.cpp).
inline constexpr double kFieldSoundGain = 0.35355339059327373;  // 0.5 / √2

inline constexpr int kFieldSoundCapacityFrames = 16384;  // 341 ms at 48 kHz

// Stereo float frames from one producer thread to one consumer thread. The
// storage is allocated once, at construction; after that neither side locks,
// allocates or waits for the other.
class FieldSoundFifo {
public:
    explicit FieldSoundFifo(int capacityFrames = kFieldSoundCapacityFrames);
    FieldSoundFifo(const FieldSoundFifo&) = delete;
    FieldSoundFifo& operator=(const FieldSoundFifo&) = delete;

    // Producer only. Queues up to `frames` interleaved (left, right) frames
    // and returns how many fitted; the rest are dropped.
    int write(const float* interleaved, int frames);

    // Consumer only. Takes up to `frames` frames, oldest first, and returns
    // how many there were.
    int read(float* interleaved, int frames);

    // Frames queued. Either side may ask; from the other side's point of view
    // the answer may already be out of date by the time it is used.
    int available() const;

    int capacity() const { return capacity_; }

private:
    // Frame counts since construction; a frame's slot is its count modulo the
    // capacity. Each is written by one side only, and kept on a cache line of
    // its own so the two sides do not contend for it.
    alignas(64) std::atomic<std::uint64_t> written_{0};  // the producer's
    alignas(64) std::atomic<std::uint64_t> read_{0};     // the consumer's
    alignas(64) int capacity_;
    std::unique_ptr<float[]> samples_;  // 2 · capacity_ interleaved
};

// The producer's side: both ears' filter state and room to upsample into.
// Owned by the thread that steps the solver.
class FieldSoundFeed {
public:
    // Steps upsampled per pass through the scratch; longer pushes are split.
    static constexpr int kMaxStepsPerPass = 4096;

    FieldSoundFeed();
    FieldSoundFeed(const FieldSoundFeed&) = delete;
    FieldSoundFeed& operator=(const FieldSoundFeed&) = delete;

    // Upsamples `steps` stereo pairs of ear pressures (interleaved left,
    // right, in pascals, one pair per solver step at 12 kHz) to 4 · steps
    // frames at 48 kHz and queues them. Returns the frames queued, fewer than
    // 4 · steps only when the queue filled up. Allocates nothing. The frames
    // lag the ears by kUpsamplerDelayFrames.
    int push(FieldSoundFifo& fifo, const float* ears12k, int steps);

    // Forgets the ears so far, as when the field is restarted: the next push
    // starts from silence.
    void reset();

private:
    Upsampler4 left_;
    Upsampler4 right_;
    std::unique_ptr<float[]> scratch_;  // 2 · kUpsampleFactor · kMaxStepsPerPass
};

}  // namespace varn
