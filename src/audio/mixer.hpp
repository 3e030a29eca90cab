#pragma once
// The block mixer: audio thread only.

#include <cstdint>

namespace varn {

struct AudioEngine;

// Fills 2 * frames interleaved samples (left, right) and stores peakLevel.
void renderAudioBlock(AudioEngine& audio, std::int16_t* out, int frames, int sampleRate);

}  // namespace varn
