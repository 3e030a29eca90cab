#pragma once
// The room's response from the scene's first source to the listener's ears,
// as the acoustic view's solver computes it.

#include <vector>

#include "scene/scene.hpp"

namespace varn {

// Both ears at kAcousticStepRate; sample 0 is the moment of emission. Unit:
// Pa per m^2 of air volume pushed out by the source per metre of its
// (line-source) length, i.e. the response to a unit volume impulse, band
// limited: flat within 1 dB to 1.6 kHz, gone above about 2.5 kHz, where the
// grid no longer carries sound along its axes.
struct ImpulseResponse {
    std::vector<float> left, right;
};

// The scene's walls and atmosphere, no other source driven; the pulse is
// emitted at the first source's cell. Records `maxSeconds` or, if
// `stopAtMinus60`, stops once the last 50 ms hold 60 dB less energy than the
// loudest 50 ms. Precondition: a source and a listener.
ImpulseResponse recordImpulseResponse(const Scene& scene, double maxSeconds, bool stopAtMinus60);

}  // namespace varn
