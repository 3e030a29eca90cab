#pragma once
// Reading a recording of the output: where the sound is, where it drops out,
// and how loud one tone is in it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace varn::testing {

// Interleaved 48 kHz stereo, as recorded from the sink's monitor.
struct Recording {
    std::vector<std::int16_t> samples;

    long frames() const { return static_cast<long>(samples.size() / 2); }
    int at(long frame, int channel) const { return samples[2 * frame + channel]; }
    // A frame is quiet when both channels are within the last bits of zero;
    // a tone of any useful level passes through that band in a sample or two.
    bool quiet(long frame) const { return std::abs(at(frame, 0)) <= 2 && std::abs(at(frame, 1)) <= 2; }

    // First and one past the last frame that is not quiet; first == end when
    // the recording is all quiet.
    long soundBegin() const {
        long f = 0;
        while (f < frames() && quiet(f)) ++f;
        return f;
    }
    long soundEnd() const {
        long f = frames();
        while (f > 0 && quiet(f - 1)) --f;
        return f;
    }

    // The longest run of quiet frames inside [from, to).
    long longestQuietRun(long from, long to) const {
        long best = 0, run = 0;
        for (long f = from; f < to; ++f) {
            run = quiet(f) ? run + 1 : 0;
            if (run > best) best = run;
        }
        return best;
    }

    // Amplitude (in sample units) of the sine at `hz` in one channel over
    // [from, from + count): a single-bin Fourier sum. Over whole seconds every
    // tone of whole hertz completes whole cycles, so neighbours do not leak.
    double toneAmplitude(int channel, double hz, long from, long count) const {
        double re = 0.0, im = 0.0;
        for (long i = 0; i < count; ++i) {
            const double angle = 2.0 * M_PI * hz * static_cast<double>(i) / 48000.0;
            re += at(from + i, channel) * std::cos(angle);
            im += at(from + i, channel) * std::sin(angle);
        }
        return 2.0 * std::hypot(re, im) / static_cast<double>(count);
    }

    int peak(long from, long to) const {
        int p = 0;
        for (long f = from; f < to; ++f) p = std::max({p, std::abs(at(f, 0)), std::abs(at(f, 1))});
        return p;
    }
};

inline double decibels(double measured, double expected) { return 20.0 * std::log10(measured / expected); }

}  // namespace varn::testing
