#pragma once
// The short event sound that greets a sidebar control under the pointer: the
// sound theme's "dialog-information", started without waiting and skipped
// while the previous one of ours still plays. Without a sound theme or a
// sound server play() simply starts nothing.

struct ca_context;

namespace varn {

class HoverSound {
public:
    HoverSound();
    ~HoverSound();
    HoverSound(const HoverSound&) = delete;
    HoverSound& operator=(const HoverSound&) = delete;

    // Returns whether a sound was started.
    bool play();
    // Our last sound is still playing.
    bool playing() const;
    // How often play() was asked for, started or skipped.
    int requests() const { return requests_; }

private:
    ca_context* context_ = nullptr;
    int requests_ = 0;
    bool started_ = false;
};

}  // namespace varn
