#pragma once
// The scope's copy of what went to the device: the audio thread publishes the
// tail of every block it writes, the UI thread picks up the newest one. A
// triple buffer over three preallocated slots, so neither side takes a lock,
// allocates, or waits for the other: the writer always has a slot of its own,
// and the reader keeps the one it holds until a newer one is ready.

#include <array>
#include <atomic>
#include <cstdint>

namespace varn {

// 20 ms at the stream's 48 kHz: a few periods of the lowest tone (60 Hz).
inline constexpr int kScopeFrames = 960;

struct ScopeBlock {
    // Interleaved left, right: the last kScopeFrames frames of one block.
    std::array<std::int16_t, 2 * kScopeFrames> samples{};
    // Blocks published before this one; 0 while nothing has been.
    std::uint64_t sequence = 0;
};

class ScopeHandover {
public:
    // Audio thread only. `frames` interleaved stereo frames; a block shorter
    // than kScopeFrames is right-aligned after silence.
    void publish(const std::int16_t* interleaved, int frames);

    // UI thread only: the newest block published, or the one returned last
    // time when nothing newer came. Valid until the next call.
    const ScopeBlock& latest();

private:
    // The middle slot's index, with kFresh set while the reader has not taken it.
    static constexpr unsigned kFresh = 4;

    std::array<ScopeBlock, 3> slots_{};
    std::atomic<unsigned> middle_{1};
    unsigned back_ = 0;   // the writer's
    unsigned front_ = 2;  // the reader's
    std::uint64_t published_ = 0;  // the writer's
};

}  // namespace varn
