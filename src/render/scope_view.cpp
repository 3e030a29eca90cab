/*
 * Turns a scope state into wording, either a short label or a full description.
 */
#include "render/scope_view.hpp"

namespace varn {

// Playing, like a value outside the enum, gives an empty string rather than null.
const char* scopeStateWord(ScopeState state) {
    switch (state) {
        case ScopeState::NoAudio: return "No audio";
        case ScopeState::NoListener: return "No listener";
        case ScopeState::Muted: return "Muted";
        case ScopeState::Playing: break;
    }
    return "";
}

std::string scopeDescription(ScopeState state) {
    std::string text =
        "The last 20 ms of what the listener hears, left and right, with a level bar each.";
    // Each case adds a sentence left open for the shared ending; Playing returns before that
    // ending is added.
    switch (state) {
        case ScopeState::NoAudio: text += " No audio device is open yet"; break;
        case ScopeState::NoListener: text += " There is no listener"; break;
        case ScopeState::Muted: text += " The sound is muted"; break;
        case ScopeState::Playing: return text;
    }
    return text + ": the traces lie flat.";
}

}  // namespace varn
