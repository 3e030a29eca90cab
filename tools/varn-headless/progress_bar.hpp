#pragma once
// A one-line progress bar on standard error for a run that takes a while at
// a terminal: ticks done of the total, the rate and the time left, as much of
// it as fits the terminal's width, drawn again when the terminal is resized.
// It stays away from anything that is not a terminal (a log, a pipe, a test
// runner).

#include <chrono>
#include <string>

namespace varn::headless {

class ProgressBar {
public:
    using Clock = std::chrono::steady_clock;

    // Draws nothing unless `enabled` and standard error is a terminal.
    ProgressBar(long long total, bool enabled);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() { clear(); }

    // `done` ticks of the total are finished. Cheap enough for every tick:
    // the line appears once the run has taken a second and is redrawn at
    // most ten times a second.
    void update(long long done);
    // Removes the line, so what is printed next starts on a clean one.
    void clear();

    // The line for `done` of `total` ticks after `elapsed`, `columns` wide at most.
    static std::string line(long long done, long long total, Clock::duration elapsed, int columns);

private:
    void draw(const std::string& text);

    long long total_;
    bool enabled_;
    bool dumb_ = false;  // TERM=dumb: no escape sequences
    int columns_ = 80;   // the terminal's width, read again on SIGWINCH
    bool drawn_ = false;
    std::size_t drawnWidth_ = 0;  // of the line on the screen
    Clock::time_point start_;
    Clock::time_point nextDraw_;
};

}  // namespace varn::headless
