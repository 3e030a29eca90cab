#pragma once
// Reverberation times of an impulse response, per octave band: the band
// filtered out, its energy decay curve by backward integration, and a
// straight line fitted to that curve in dB.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace varn {

// A decay time, or why there is none (reason empty exactly when there is a value).
struct DecayTime {
    std::optional<double> seconds;
    std::string reason;
};

struct BandReverberation {
    int centreHz;
    DecayTime t20;  // the fit from −5 to −25 dB, times 3
    DecayTime t30;  // from −5 to −35 dB, times 2
};

inline constexpr std::array<int, 4> kReverberationBands = {125, 250, 500, 1000};

// T20 and T30 in each of kReverberationBands, in that order, from a mono
// impulse response (pascals or any unit) sampled at sampleRate. A decay is
// read only down to 10 dB above the response's noise floor, taken as the
// mean energy of its last tenth, which is also subtracted from the decay
// curve; so the response should run on past its decay, or at least be long
// enough that the decay has gone 10 dB below the fit's end by its last tenth.
std::vector<BandReverberation> reverberationTimes(const std::vector<float>& response, int sampleRate);

// The response through the octave band around centreHz: a 6th-order
// Butterworth band-pass (band edges at centre·2^±½) run forwards and then
// backwards, so the band keeps the response's timing, with a gain of 1 at
// the centre and 1/2 (−6 dB) at the edges. Same length as the response.
std::vector<double> octaveBand(const std::vector<float>& response, int sampleRate, double centreHz);

}  // namespace varn
