#include "base/stop_signal.hpp"

#include <csignal>
#include <initializer_list>

namespace varn {

namespace {

// Written only by the handler, and only if still 0, so the first signal is the one reported.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void onStopSignal(int signal) {
    if (gStopSignal == 0) gStopSignal = signal;
}

}  // namespace

void installStopHandlers() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted reads and writes are retried by the writers; the tick
        // loop sees the request at its next tick.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

int stopSignal() { return gStopSignal; }

const char* stopSignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace varn
