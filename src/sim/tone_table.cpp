#include "sim/tone_table.hpp"

#include <cmath>

namespace varn {

namespace {

constexpr int kToneSampleRate = 44100;
// 2*pi*440 and 2*pi*880 as fixed constants, so the table is the same on every build.
constexpr double kOmega440 = 2764.601535159018;
constexpr double kOmega880 = 5529.203070318036;

}  // namespace

void buildToneTable(ToneTable& table) {
    if (table.toneTableBuilt) return;
    table.samples.resize(kToneTableLength);
    // Two seconds hold whole periods of both partials, so reading it cyclically has no seam.
    for (int i = 0; i < kToneTableLength; ++i) {
        const double t = i / 44100.0;
        table.samples[i] =
            static_cast<float>(std::sin(t * kOmega440) * 0.55 + std::sin(t * kOmega880) * 0.18);
    }
    table.toneSampleRate = kToneSampleRate;
    table.toneTableBuilt = true;
}

}  // namespace varn
