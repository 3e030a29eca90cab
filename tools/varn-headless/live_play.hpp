#pragma once
// --play: the scene runs live for a while, ticking on a real timer, while the
// audio thread streams what the listener hears to the default output device.

#include "options.hpp"

namespace varn::headless {

inline constexpr int kExitNoAudioDevice = 3;

// Returns the process exit code: 0, kExitBadInput for an unwritable output,
// kExitNoAudioDevice when no output device opens. Errors are one stderr line.
int runLivePlay(const Options& options);

}  // namespace varn::headless
