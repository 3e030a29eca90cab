#include "render/scope_view.hpp"

namespace varn {

const char* scopeStateWord(ScopeState state) {
    switch (state) {
        case ScopeState::NoAudio: return "No audio";
        case ScopeState::NoListener: return "No listener";
        case ScopeState::Muted: return "Muted";
        case ScopeState::Playing: break;
    }
    return "";
}

const char* scopeDescription(ScopeState state) {
    switch (state) {
        case ScopeState::NoAudio:
            return "The last 20 ms of what the listener hears, left and right, with a level bar "
                   "each. No audio device is open yet: the traces lie flat.";
        case ScopeState::NoListener:
            return "The last 20 ms of what the listener hears, left and right, with a level bar "
                   "each. There is no listener: the traces lie flat.";
        case ScopeState::Muted:
            return "The last 20 ms of what the listener hears, left and right, with a level bar "
                   "each. The sound is muted: the traces lie flat.";
        case ScopeState::Playing: break;
    }
    return "The last 20 ms of what the listener hears, left and right, with a level bar each.";
}

}  // namespace varn
