#include "app/hover_sound.hpp"

#include <canberra.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace varn {

namespace {

// Every hover sound uses the same id, so "ours still playing" is one query.
constexpr std::uint32_t kHoverSoundId = 1;

}  // namespace

HoverSound::HoverSound() {
    if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
        return;
    }
    ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "VARN Acoustic Lab",
                            CA_PROP_APPLICATION_ID, "varn-lab", nullptr);
}

HoverSound::~HoverSound() {
    if (!context_) return;
    if (!started_) {
        ca_context_destroy(context_);
        return;
    }
    // The ALSA backend's player thread still runs a little after it leaves
    // the "playing" list, and destroying the context unloads the backend
    // under it. So let our sound end, give the thread a moment to return,
    // and only then tear the context down.
    for (int i = 0; i < 300 && playing(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ca_context_destroy(context_);
}

bool HoverSound::play() {
    ++requests_;
    if (!context_ || playing()) return false;
    // The call returns once playback has been handed to the backend's own
    // thread; a missing theme, event or server only yields an error code.
    const bool started =
        ca_context_play(context_, kHoverSoundId, CA_PROP_EVENT_ID, "dialog-information",
                        CA_PROP_EVENT_DESCRIPTION, "Pointer over a control",
                        CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr) == CA_SUCCESS;
    started_ = started_ || started;
    return started;
}

bool HoverSound::playing() const {
    int playing = 0;
    if (!context_ || ca_context_playing(context_, kHoverSoundId, &playing) != CA_SUCCESS) {
        return false;
    }
    return playing != 0;
}

}  // namespace varn
