#pragma once
// Bringing a Session to the state the command line describes, before the first tick.

#include "app/tick.hpp"
#include "options.hpp"

namespace varn {
struct Session;
}  // namespace varn

namespace varn::headless {

// Start-up as the window program does it, then the preset, then the edits in
// command-line order, and the mute setting.
void prepareSession(Session& session, const Options& options);

// What the sliders and keys would hand to every tick.
TickInputs tickInputs(const Options& options);

}  // namespace varn::headless
