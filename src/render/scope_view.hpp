#pragma once
// What the listener scope shows, as plain values: the samples it draws and,
// when it has nothing to draw, why. Where it stands: field_geometry.hpp.

#include <cstdint>
#include <span>
#include <string>

#include "render/field_geometry.hpp"

namespace varn {

enum class ScopeState { Playing, NoAudio, NoListener, Muted };

struct ScopeView {
    // Interleaved left, right; the oldest frame first.
    std::span<const std::int16_t> samples;
    ScopeState state = ScopeState::Playing;
};

// The short word the scope shows beside its title; empty while playing.
const char* scopeStateWord(ScopeState state);
// For assistive technology: what the scope is, and the word above when there is one.
std::string scopeDescription(ScopeState state);

}  // namespace varn
