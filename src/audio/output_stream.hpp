#pragma once
// The audio thread: keeps four blocks queued on the output device and refills
// each one from the mixer as soon as the device has played it, sleeping on
// the device in between.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace varn {

struct AudioEngine;
class OutputDevice;

// Hands the (not yet opened) device to a new audio thread and sets
// audioRunning. The thread opens the device, trying again every second for as
// long as it does not open (audioReady stays false meanwhile); the first
// failure, and only that one, goes to onOpenFailure with the device's reason,
// called on the audio thread.
void startAudio(AudioEngine& audio, std::unique_ptr<OutputDevice> device,
                std::function<void(const std::string& why)> onOpenFailure = {});

// Clears audioRunning, wakes the audio thread and waits until it has closed
// and destroyed the device, or until `deadline`. True when it finished (or
// never ran) and has been joined. False when it is still inside the device,
// held there by a sound server that does not answer: the thread is then left
// behind, detached. It will not start anything new, but the engine must stay
// alive until it ends, so a caller that cannot keep it ends the process
// without destructors (std::_Exit). A later call waits again.
bool stopAudio(AudioEngine& audio, std::chrono::steady_clock::time_point deadline);
// The same with two seconds' patience.
bool stopAudio(AudioEngine& audio);

}  // namespace varn
