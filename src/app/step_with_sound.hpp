#pragma once
// Ticks with their sound, as a run without a sound device takes them: the
// sound keeps pace with simulated time, 1600 frames a tick (48 kHz at 30
// ticks a second), rendered in whole 1024-frame blocks as the stream would
// ask for them. The headless run, the tests and the benches all step so.

#include <cstdint>
#include <vector>

#include "app/session.hpp"
#include "app/tick.hpp"
#include "audio/mixer.hpp"
#include "sim/field_step.hpp"

namespace varn {

inline constexpr long long kFramesPerTick = kStreamSampleRate / kTicksPerSecond;

// How far a run has got: its ticks, the blocks rendered for them, and the
// last block (interleaved stereo).
struct SoundPace {
    long long ticks = 0;
    long long blocks = 0;
    std::vector<std::int16_t> block = std::vector<std::int16_t>(2 * kBlockFrames);
};

// One tick, then every block the sound needs to catch up with it. `heard`
// sees each block as it is rendered and returns false to stop the run there
// (stepWithSound then returns false too).
template <typename Heard>
bool stepWithSound(Session& session, const TickInputs& inputs, SoundPace& pace, Heard&& heard,
                   TickPicture picture = TickPicture::Draw) {
    onTick(session, inputs, picture);
    pace.ticks += 1;
    while (pace.blocks * kBlockFrames < pace.ticks * kFramesPerTick) {
        renderAudioBlock(session.audio, pace.block.data(), kBlockFrames, kStreamSampleRate);
        pace.blocks += 1;
        if (!heard(pace.block.data())) return false;
    }
    return true;
}

// The same for a run that only needs the sound rendered.
inline void stepWithSound(Session& session, const TickInputs& inputs, SoundPace& pace,
                          TickPicture picture = TickPicture::Draw) {
    stepWithSound(session, inputs, pace, [](const std::int16_t*) { return true; }, picture);
}

}  // namespace varn
