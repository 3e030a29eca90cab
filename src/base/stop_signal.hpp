#pragma once
// SIGINT, SIGTERM and SIGHUP ask a run to stop; the run looks at the request
// between ticks, removes its temporary files and leaves every named output as
// it was.

namespace varn {

// Installs the handlers. A signal the process was started with ignored (as
// under nohup) stays ignored.
void installStopHandlers();

// The number of the first stop signal received, or 0.
int stopSignal();

// "SIGINT", "SIGTERM" or "SIGHUP".
const char* stopSignalName(int signal);

}  // namespace varn
