// The mixer as first written: frame by frame, and within each frame every
// source in list order with two sin calls.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "audio/audio_engine.hpp"
#include "reference/reference.hpp"
#include "base/clamp.hpp"

namespace varn::reference {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The cubic 1.5y - 0.5y^3 reaches ±1 with zero slope, so it joins the flat limits without a kink.
// An input of 0.5 gives 0.6875.
double softClip(double y) {
    if (y > 1.0) return 1.0;
    if (y < -1.0) return -1.0;
    return (1.5 - (y * 0.5) * y) * y;
}

// NaN fails both comparisons in softClip and gets this far; it becomes silence here because
// converting it to int is undefined.
std::int16_t toSample(double s) {
    if (std::isnan(s)) return 0;
    return static_cast<std::int16_t>(static_cast<int>(clamp(s, -32760.0, 32760.0)));
}

}  // namespace

void renderAudioBlock(AudioEngine& audio, std::int16_t* out, int frames, int sampleRate) {
    std::vector<double>& phases = audio.audioThreadState.phases();
    // The exchange reads and clears the request in one operation, so a request made after it stays
    // set for the next block. Emptied phases are refilled with zeros below if there are sources.
    if (audio.phaseResetRequested.exchange(false)) phases.clear();
    const AudioSnapshot copy = audio.snapshots.audioSlot().snapshot;
    // Any change in the number of sources restarts all phases at zero, not just those of the
    // sources added.
    if (phases.size() != copy.sources.size()) phases.assign(copy.sources.size(), 0.0);
    const double invRate = 1.0 / sampleRate;
    // Mute and volume are read once, so the level is constant within a block. Muting still runs
    // the loop, which keeps the phases advancing.
    const double v = audio.muted.load() ? 0.0 : audio.masterVolume.load();
    const double baseL = copy.pickupLeft * 1.15;
    const double baseR = copy.pickupRight * 1.15;
    double peak = 0.0;
    for (int k = 0; k < frames; ++k) {
        double accL = baseL;
        double accR = baseR;
        for (std::size_t j = 0; j < copy.sources.size(); ++j) {
            double phase = phases[j] + (copy.sources[j].frequency * kTwoPi) * invRate;
            // One subtraction is enough as long as a frame advances by less than a full turn, that
            // is, while the frequency is below the sample rate. At 440 Hz and 44100 frames per
            // second the advance is about 0.0627.
            if (phase > kTwoPi) phase = phase - kTwoPi;
            phases[j] = phase;
            const double tone = (std::sin(2.0 * phase) * 0.22 + std::sin(phase)) * copy.sources[j].amplitude;
            double gL = 0.0;
            double gR = 0.0;
            // A source without a matching gain entry is silent, but its phase has already moved
            // on.
            if (j < copy.gains.size()) {
                gL = copy.gains[j].left;
                gR = copy.gains[j].right;
            }
            accL = accL + gL * tone;
            accR = accR + gR * tone;
        }
        const double sL = softClip(v * accL) * 30000.0;
        const double sR = softClip(v * accR) * 30000.0;
        peak = std::max(peak, std::max(std::fabs(sL), std::fabs(sR)));
        out[2 * k] = toSample(sL);
        out[2 * k + 1] = toSample(sR);
    }
    // softClip holds the scaled output to ±30000, so the stored peak cannot exceed 30000 / 32760,
    // about 0.916.
    audio.peakLevel.store(peak / 32760.0);
}

std::string mixerBlockDifference(const std::int16_t* shipped, const std::int16_t* plain,
                                 std::size_t samples, double shippedPeak, double plainPeak) {
    for (std::size_t i = 0; i < samples; ++i) {
        const int gap = static_cast<int>(shipped[i]) - static_cast<int>(plain[i]);
        if (gap > 1 || gap < -1) {
            return "sample " + std::to_string(i) + " is " + std::to_string(shipped[i]) + " instead of " +
                   std::to_string(plain[i]);
        }
    }
    // Written as a negated <= so that a NaN in either peak counts as a difference.
    if (!(std::fabs(shippedPeak - plainPeak) <= 1.0 / 32760.0)) {
        return "peak level " + std::to_string(shippedPeak) + " instead of " + std::to_string(plainPeak);
    }
    return {};
}

}  // namespace varn::reference
