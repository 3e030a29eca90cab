#pragma once
// The one JSON object --json prints: the final scene, the last published
// snapshot, the audio values and the status line.

#include <string>

namespace varn {
struct Lab;
struct AudioEngine;
}  // namespace varn

namespace varn::headless {

std::string jsonSummary(const Lab& lab, AudioEngine& audio, long long ticks);

}  // namespace varn::headless
