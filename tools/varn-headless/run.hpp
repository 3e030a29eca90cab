#pragma once
// The deterministic run: N ticks with the audio rendered in step, then the files.

#include "options.hpp"

namespace varn::headless {

inline constexpr int kExitBadInput = 2;

// Returns the process exit code; errors go to standard error as one line.
int runHeadless(const Options& options);

// Prints "varn-headless: <message>" on standard error and returns kExitBadInput.
int reportFailure(const std::string& message);

}  // namespace varn::headless
