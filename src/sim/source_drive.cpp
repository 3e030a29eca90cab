#include "sim/source_drive.hpp"

#include <cmath>
#include <cstdint>

#include "base/grid.hpp"
#include "base/clamp.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace varn {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDriveGain = 1.35;
constexpr double kNeighbourShare = 0.35;
// The view's slow sines pile up near their source far more than the tone
// does: at the full tone gain a source at full amplitude reaches the field's
// ±3 limit beside itself and the clipped rings carry harmonics. At this gain
// the loudest source of 60 Hz stays well inside the limit; the exposure
// brings any level up to the ramp anyway.
constexpr double kVisualDriveGain = 0.3;

// Reads the tone at the source's position, then moves the position on by one
// step at a speed that follows the source's frequency.
double nextToneSample(const ToneTable& table, SoundSource& source, double dt) {
    const double rate = clamp(source.frequency / 440.0, 0.25, 3.0);
    const auto n = static_cast<std::int64_t>(table.samples.size());
    const double p = source.samplePosition;
    const std::int64_t i0 = static_cast<std::int64_t>(p) % n;
    const std::int64_t i1 = (i0 + 1) % n;  // the last sample leans towards sample 0
    const double f = p - std::floor(p);
    const double s = table.samples[i0] * (1.0 - f) + table.samples[i1] * f;

    const double advanced = p + table.toneSampleRate * dt * rate;
    source.samplePosition = advanced >= static_cast<double>(n)
                                ? std::fmod(advanced, static_cast<double>(n))
                                : advanced;
    return s;
}

// Without a table the source is a plain sine at its own frequency.
double nextSineSample(SoundSource& source, double dt) {
    const double s = std::sin(source.phase);
    source.phase = source.phase + source.frequency * kTwoPi * dt;
    if (source.phase > kTwoPi) source.phase -= kTwoPi;
    return s;
}

// The view's drive: a plain sinusoid at the visual frequency, in the phase the
// sine fallback keeps (the two never run at the same time). A cosine, not a
// sine: what the drive adds up over time then swings about zero, where a sine
// from phase zero adds a push of one sign for a whole half period; at these
// slow frequencies that push left the field offset to one hue for seconds.
double nextVisualSample(SoundSource& source, double waveSpeed, double dt) {
    const double s = std::cos(source.phase);
    source.phase += visualFrequency(source.frequency, waveSpeed) * kTwoPi * dt;
    if (source.phase > kTwoPi) source.phase -= kTwoPi;
    return s;
}

}  // namespace

void driveSources(Lab& lab, double dt, SourceDrive drive) {
    const ToneTable& table = lab.tone;
    const bool useTable = table.toneTableBuilt && !table.samples.empty();
    const bool visual = drive == SourceDrive::Visual;
    const double waveSpeed = visual ? fieldWaveSpeed(lab.scene.atmosphere, dt) : 0.0;
    PressureField& next = lab.field.next;

    for (SoundSource& source : lab.scene.sources) {
        // The driven cell is interior, so all four neighbours lie inside the grid.
        const int cx = truncClamp(source.x, 1, kGridWidth - 2);
        const int cy = truncClamp(source.y, 1, kGridHeight - 2);

        const double s = visual     ? nextVisualSample(source, waveSpeed, dt)
                         : useTable ? nextToneSample(table, source, dt)
                                    : nextSineSample(source, dt);

        const double u = s * source.amplitude * (visual ? kVisualDriveGain : kDriveGain);
        const double share = kNeighbourShare * u;
        next[cellIndex(cx, cy)] += u;
        next[cellIndex(cx + 1, cy)] += share;
        next[cellIndex(cx - 1, cy)] += share;
        next[cellIndex(cx, cy + 1)] += share;
        next[cellIndex(cx, cy - 1)] += share;
    }
}

}  // namespace varn
