#pragma once
// The short event sound that greets a sidebar control under the pointer: the
// sound theme's "dialog-information". Starting it talks to the sound server,
// which may stall, so it never happens on the UI thread: play() only hands
// the request to a small worker thread of its own (the one thread the program
// has besides the UI and audio threads) and returns at once. A request made
// while the previous one is still pending or playing is dropped. Without a
// sound theme or a sound server the worker simply starts nothing.

#include <chrono>
#include <memory>
#include <thread>

namespace varn {

class HoverSound {
public:
    HoverSound();
    // Stops the worker; one still held by a stalled sound server after three
    // seconds is left behind.
    ~HoverSound();
    HoverSound(const HoverSound&) = delete;
    HoverSound& operator=(const HoverSound&) = delete;

    // UI thread. Returns whether the request went to the worker; false when
    // it was dropped because ours is still pending or playing.
    bool play();
    // A request of ours is pending or its sound still plays.
    bool playing() const;
    // How often play() was asked for, handed on or dropped.
    int requests() const { return requests_; }
    // How many sounds the worker got started.
    int started() const;

    // Asks the worker to end (after letting a sound of ours finish), without
    // waiting for it.
    void requestStop();
    // Waits for the worker until `deadline`. False when it is still inside
    // the sound library, held up by the sound server: it is then left
    // behind, and a program that wants to end at once ends with std::_Exit.
    bool waitStopped(std::chrono::steady_clock::time_point deadline);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    int requests_ = 0;
};

}  // namespace varn
