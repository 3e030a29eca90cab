#pragma once
// The deterministic run: N ticks with the audio rendered in step, then the files.

#include "failure.hpp"
#include "options.hpp"

namespace varn::headless {

// Returns the process exit code; errors go to standard error as one line.
int runHeadless(const Options& options);

// Prints "varn-headless: <message>" on standard error and returns kExitBadInput.
int reportFailure(const std::string& message);

// Prints the failure's message as above and returns its exit code.
int reportFailure(const Failure& failure);

// Reports a run stopped by `signal` and returns 128 + its number.
int reportStopped(int signal);

// Writes `text` to standard output and flushes it; false when it did not all arrive.
Failure writeStdout(const std::string& text);

}  // namespace varn::headless
