#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>

#include "audio/audio_engine.hpp"
#include "audio/tone_kernel.hpp"

namespace varn {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFullScale = 30000.0;   // the soft clipper's ±1 maps here
constexpr double kSampleLimit = 32760.0; // also the peak meter's full scale
constexpr int kChunkFrames = 256;        // 4 KiB of accumulators on the stack

// y·(1.5 − 0.5·y²) inside ±1: continuous there and flat at the ends.
double softClip(double y) {
    if (y > 1.0) return 1.0;
    if (y < -1.0) return -1.0;
    return (1.5 - (y * 0.5) * y) * y;
}

std::int16_t toSample(double s) {
    // A NaN (only reachable from a non-finite input) would make the
    // conversion undefined; it is heard as silence instead.
    if (std::isnan(s)) return 0;
    return static_cast<std::int16_t>(static_cast<int>(clamp(s, -kSampleLimit, kSampleLimit)));
}

// One source over `count` frames of a chunk: its phase advances and wraps
// frame by frame as in the reference mixer, and its tone is added into every frame's
// accumulators after the sources before it. Returns the phase it ends on.
double walkSource(double phase, double step, double amplitude, double gL, double gR, int count,
                  double* accL, double* accR) {
    // Advanced before use: the first sample after a restart is already one
    // step past zero. Wrapped once, not folded.
    auto advance = [&] {
        phase = phase + step;
        if (phase > kTwoPi) phase = phase - kTwoPi;
        return phase;
    };
    int k = 0;
    const __m128d vAmplitude = _mm_set1_pd(amplitude);
    const __m128d vL = _mm_set1_pd(gL);
    const __m128d vR = _mm_set1_pd(gR);
    for (; k + 1 < count; k += 2) {
        const double first = advance();
        const double second = advance();
        const __m128d pair = _mm_set_pd(second, first);
        __m128d tone;
        if (fastPhases(pair)) {
            tone = toneSamples(pair, vAmplitude);
        } else {
            tone = _mm_set_pd(toneSample(second, amplitude), toneSample(first, amplitude));
        }
        _mm_storeu_pd(accL + k, _mm_add_pd(_mm_loadu_pd(accL + k), _mm_mul_pd(vL, tone)));
        _mm_storeu_pd(accR + k, _mm_add_pd(_mm_loadu_pd(accR + k), _mm_mul_pd(vR, tone)));
    }
    for (; k < count; ++k) {
        const double at = advance();
        const __m128d pair = _mm_set1_pd(at);
        const double tone = fastPhases(pair) ? _mm_cvtsd_f64(toneSamples(pair, vAmplitude))
                                             : toneSample(at, amplitude);
        accL[k] = accL[k] + gL * tone;
        accR[k] = accR[k] + gR * tone;
    }
    return phase;
}

}  // namespace

void renderAudioBlock(AudioEngine& audio, std::int16_t* out, int frames, int sampleRate) {
    // Exchange, so that a clear is consumed by exactly one block.
    if (audio.phaseResetRequested.exchange(false)) audio.mixPhases.clear();

    // The lock covers the copy alone. Assigning into the kept copy reuses its
    // vectors' storage, so a block in steady state allocates nothing.
    AudioSnapshot& copy = audio.blockCopy;
    {
        std::lock_guard<std::mutex> lock(audio.snapshotLock);
        copy = audio.snapshot;
    }

    const std::size_t sourceCount = copy.sources.size();
    std::vector<double>& phases = audio.mixPhases;
    // Any change in the number of sources restarts every tone, not only the
    // new ones; phases then line up with source indices again.
    if (phases.size() != sourceCount) phases.assign(sourceCount, 0.0);

    const double invRate = 1.0 / sampleRate;
    const double volume = audio.muted.load() ? 0.0 : audio.masterVolume.load();
    const double baseL = copy.pickupLeft * 1.15;
    const double baseR = copy.pickupRight * 1.15;
    // A gains list shorter than the sources leaves the extra sources silent.
    const std::size_t gainCount = copy.gains.size();

    // Sources are walked one at a time over a chunk of frames, so that each
    // keeps its phase, step, amplitude and gains in registers. Every frame
    // still sums its sources in list order from the pickup, and the phases
    // are those of a frame-by-frame walk to the last bit; the tones come two
    // frames at a time from tone_kernel.hpp, which says how close they are.
    double accL[kChunkFrames];
    double accR[kChunkFrames];
    double peak = 0.0;
    for (int first = 0; first < frames;) {
        const int count = std::min(kChunkFrames, frames - first);
        for (int k = 0; k < count; ++k) {
            accL[k] = baseL;
            accR[k] = baseR;
        }
        for (std::size_t j = 0; j < sourceCount; ++j) {
            const SoundSource& src = copy.sources[j];
            const double step = (src.frequency * kTwoPi) * invRate;
            const double amplitude = src.amplitude;
            double gL = 0.0;
            double gR = 0.0;
            if (j < gainCount) {
                gL = copy.gains[j].left;
                gR = copy.gains[j].right;
            }
            phases[j] = walkSource(phases[j], step, amplitude, gL, gR, count, accL, accR);
        }
        for (int k = 0; k < count; ++k) {
            const double sL = softClip(volume * accL[k]) * kFullScale;
            const double sR = softClip(volume * accR[k]) * kFullScale;
            // Measured before clamp and truncation, over both channels.
            peak = std::max(peak, std::max(std::fabs(sL), std::fabs(sR)));
            const std::size_t at = 2 * static_cast<std::size_t>(first + k);
            out[at] = toSample(sL);
            out[at + 1] = toSample(sR);
        }
        first += count;  // never past `frames`, so no overflow near INT_MAX
    }
    audio.peakLevel.store(peak / kSampleLimit);
}

}  // namespace varn
