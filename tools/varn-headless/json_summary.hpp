#pragma once
// The one JSON object --json prints: the final scene, the last published
// snapshot, the audio values and the status line.

#include <string>

namespace varn {
struct Session;
}  // namespace varn

namespace varn::headless {

// `moreKeys` follow the others, each line starting ",\n  ".
std::string jsonSummary(Session& session, long long ticks, const std::string& moreKeys = {});

}  // namespace varn::headless
