#pragma once
// The deterministic run: N ticks with the audio rendered in step, then the files.

#include "failure.hpp"
#include "options.hpp"

namespace varn {
struct Session;
}

namespace varn::headless {

class OutputSet;

// Returns the process exit code; errors go to standard error as one line.
int runHeadless(const Options& options);

// The end of a run, live or not, after `ticks` ticks: the picture and the
// field written, every output finished, the JSON summary on standard output,
// then the files renamed into place. A stop signal seen before, between or
// after the writes ends it as stopped, with no named file changed. Returns
// the exit code.
int finishRun(Session& session, long long ticks, const Options& options, OutputSet& outputs);

// Prints "varn-headless: <message>" on standard error and returns kExitBadInput.
int reportFailure(const std::string& message);

// Prints the failure's message as above and returns its exit code.
int reportFailure(const Failure& failure);

// Reports a run stopped by `signal` and returns 128 + its number.
int reportStopped(int signal);

// Writes `text` to standard output and flushes it; a failure when it did not
// all arrive, with the system's error number in `error` when given.
Failure writeStdout(const std::string& text, int* error = nullptr);

}  // namespace varn::headless
