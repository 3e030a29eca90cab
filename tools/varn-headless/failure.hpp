#pragma once
// The exit codes of varn-headless and the one-line failure that carries one.

#include <string>

namespace varn::headless {

inline constexpr int kExitBadInput = 2;       // the command line cannot be carried out as given
inline constexpr int kExitNoAudioDevice = 3;  // --play found no output device
inline constexpr int kExitWriteFailed = 4;    // an output could not be written
// A run stopped by a signal exits with 128 + the signal's number, as a shell reports it.
inline constexpr int kExitSignalBase = 128;

struct Failure {
    int exitCode = 0;     // 0: no failure
    std::string message;  // one line, without the program name

    explicit operator bool() const { return exitCode != 0; }
};

}  // namespace varn::headless
