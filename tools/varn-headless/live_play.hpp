#pragma once
// --play: the scene runs live for a while, ticking on a real timer, while the
// audio thread streams what the listener hears to the default output device.

#include "failure.hpp"
#include "options.hpp"

namespace varn::headless {

// Returns the process exit code: 0, kExitBadInput for an unusable output,
// kExitNoAudioDevice when no output device opens, kExitWriteFailed when an
// output cannot be written, 128 + the signal when stopped. Errors are one
// stderr line.
int runLivePlay(const Options& options);

}  // namespace varn::headless
