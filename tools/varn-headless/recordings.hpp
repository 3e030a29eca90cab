#pragma once
// What a run records tick by tick: a picture a tick for --frames, a row a
// tick for --trace, a frame a tick with its sound for --video. Each goes
// through the run's OutputSet, so it is renamed into place with the other
// outputs or not at all.

#include <cstdint>
#include <memory>

#include "failure.hpp"
#include "options.hpp"

namespace varn {
struct Session;
}

namespace varn::headless {

class OutputSet;

class TickRecorder {
public:
    TickRecorder(const Options& options, OutputSet& outputs);
    ~TickRecorder();
    TickRecorder(const TickRecorder&) = delete;
    TickRecorder& operator=(const TickRecorder&) = delete;

    // Before any work, after the outputs are reserved: checks the frames'
    // folder and starts the trace and the video in their files.
    Failure open();
    // Sound as the mixer renders it, `frames` interleaved stereo frames; it
    // runs up to a block ahead of the ticks.
    Failure addSound(const std::int16_t* samples, int frames);
    // Whether recordTick reads each tick's picture; known once open has run.
    bool readsPictures() const;
    // What tick `tick` left, after the sound rendered for it.
    Failure recordTick(Session& session, long long tick);
    // After the last tick: the trace's last rows and the video's end.
    Failure close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace varn::headless
