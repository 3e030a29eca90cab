#pragma once
// Bringing a Session to the state the command line describes, before the first tick.

#include "app/tick.hpp"
#include "failure.hpp"
#include "options.hpp"

namespace varn {
struct Session;
}  // namespace varn

namespace varn::headless {

// Reads the --load file, if any, into options.loadedScene and takes its
// atmosphere for each value the command line did not give, and its view when
// neither --view nor --visible-waves was given (an acoustic output such as
// --levels in a run that is then not acoustic is bad input). A file that
// cannot be read or is not a valid scene is bad input, its message naming the
// file and the place in it; so is a start scene that, with every --source,
// would hold more than kMaxSources sources. `options` is then unchanged.
Failure readStartScene(Options& options);

// Start-up as the window program does it, then the preset (or the loaded
// scene), then the edits in command-line order, and the mute setting.
void prepareSession(Session& session, const Options& options);

// What the sliders and keys would hand to every tick.
TickInputs tickInputs(const Options& options);

// The atmosphere every tick of the run sets from `inputs`.
Atmosphere runAtmosphere(const TickInputs& inputs);

}  // namespace varn::headless
