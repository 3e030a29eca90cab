#pragma once
// The audio thread: keeps four blocks queued on the output device and refills
// each one from the mixer as soon as the device has played it.

#include <memory>

namespace varn {

struct AudioEngine;
class OutputDevice;

// The audio thread's body. Opens audio.outputDevice, primes the four
// buffers, polls them while audioRunning holds, then stops and closes the
// device and lets it go. A device that does not open ends the thread at once
// with audioReady false.
void audioThreadMain(AudioEngine& audio);

// Hands the (not yet opened) device to the engine, sets audioRunning and
// starts the audio thread.
void startAudio(AudioEngine& audio, std::unique_ptr<OutputDevice> device);

// Clears audioRunning and waits for the audio thread to finish closing the
// device. Returns at once when the thread never started or already ended.
void stopAudio(AudioEngine& audio);

}  // namespace varn
