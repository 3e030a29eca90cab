#pragma once
// What the acoustic view adds to a run's outputs: the level map, the
// impulse response with its reverberation times, and the summary's keys.

#include <string>
#include <vector>

#include "failure.hpp"
#include "options.hpp"
#include "sim/reverberation.hpp"

namespace varn {
struct Session;
}

namespace varn::headless {

class OutputSet;

// The impulse response as written to --ir, with what the summary says of it.
struct ImpulseResponseOutput {
    std::vector<float> frames;  // 48 kHz, left and right interleaved
    std::vector<BandReverberation> reverberation;
};

// Refuses, before any work, an --ir whose scene has no source or no listener.
Failure checkImpulseResponseScene(const Session& session, const Options& options);

// The response from the first source to the ears, time zero at the
// emission, brought to 48 kHz with the resampler's delay taken out.
ImpulseResponseOutput measureImpulseResponse(const Session& session, const Options& options);

// Writes --levels and --ir, and --field as the acoustic field's pressure;
// `response` is null without --ir.
Failure writeAcousticOutputs(const Session& session, const ImpulseResponseOutput* response,
                             OutputSet& outputs);

// The summary's acoustic keys, each line starting ",\n  "; empty in the other views.
std::string acousticSummaryKeys(const Session& session, const ImpulseResponseOutput* response);

}  // namespace varn::headless
