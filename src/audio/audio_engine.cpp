/*
 * Builds and tears down the engine's members out of line.
 */
#include "audio/audio_engine.hpp"

#include "audio/output_device.hpp"

namespace varn {

AudioEngine::AudioEngine() = default;
// Terminates the program if audioThread is still joinable.
AudioEngine::~AudioEngine() = default;

}  // namespace varn
