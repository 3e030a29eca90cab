#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "audio/audio_engine.hpp"
#include "audio/field_sound.hpp"
#include "audio/simd_vectors.hpp"
#include "audio/tone_kernel.hpp"
#include "base/simd_level.hpp"
#include "base/clamp.hpp"

// See simd_vectors.hpp: the four-lane helpers are only ever inlined into AVX2 code.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace varn {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFullScale = 30000.0;   // the soft clipper's ±1 maps here
constexpr double kSampleLimit = 32760.0; // also the peak meter's full scale
constexpr int kChunkFrames = 256;        // 4 KiB of accumulators on the stack
constexpr int kSeedFrames = 4;           // a chunk's first frames, whose phases seed its phasors
constexpr int kTurnFrames = 8;           // frames the phasor loop handles per turn
static_assert(kChunkFrames % kTurnFrames == 0, "a chunk's last turn must stay inside the accumulators");
static_assert(kChunkPhaseRows == 1 + kSeedFrames, "a chunk's phase rows: its start, then its seed frames");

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

// One source over `count` frames of a chunk, the way for phases outside
// [0, 2π] or steps outside [0, 2π]: its phase advances and wraps frame by
// frame as in the plain mixer, and its tone, from the kernel or the library's
// sin, is added into every frame's accumulators after the sources before it.
// Returns the phase it ends on.
double walkSource(double phase, double step, double amplitude, double gL, double gR, int count,
                  double* accL, double* accR) {
    // Advanced before use: the first sample after a restart is already one
    // step past zero. Wrapped once, not folded.
    auto advance = [&] {
        phase = phase + step;
        if (phase > kTwoPi) phase = phase - kTwoPi;
        return phase;
    };
    // Frames go in pairs from the chunk's start, and a pair takes the kernel
    // only when both its phases may: which frames take it decides their last
    // bits, so it is fixed by the pairs on every path.
    auto tone = [&](double at, bool kernel) {
        return kernel ? toneKernelSample(at, amplitude) : toneSample(at, amplitude);
    };
    int k = 0;
    for (; k + 1 < count; k += 2) {
        const double first = advance();
        const double second = advance();
        const bool kernel = fastPhase(first) && fastPhase(second);
        const double toneFirst = tone(first, kernel);
        const double toneSecond = tone(second, kernel);
        accL[k] = accL[k] + gL * toneFirst;
        accL[k + 1] = accL[k + 1] + gL * toneSecond;
        accR[k] = accR[k] + gR * toneFirst;
        accR[k + 1] = accR[k + 1] + gR * toneSecond;
    }
    for (; k < count; ++k) {
        const double at = advance();
        const double t = tone(at, fastPhase(at));
        accL[k] = accL[k] + gL * t;
        accR[k] = accR[k] + gR * t;
    }
    return phase;
}

// Within [0, 2π] (false for NaN). A source whose step and chunk-start phase
// both are keeps every phase of the chunk there: the sum of two stays below
// 4π, and one wrap brings it back under 2π, exactly (Sterbenz).
bool withinTurn(double v) { return v >= 0.0 && v <= kTwoPi; }

// Each source's step, rotations and tone factors for the whole block.
void prepareVoices(const AudioSnapshot& copy, double invRate, MixerScratch& scratch) {
    const std::size_t gainCount = copy.gains.size();
    for (std::size_t j = 0; j < copy.sources.size(); ++j) {
        const SoundSource& src = copy.sources[j];
        const double step = (src.frequency * kTwoPi) * invRate;
        scratch.steps[j] = step;
        MixVoice& v = scratch.voices[j];
        v.steady = withinTurn(step);
        if (v.steady) {
            sinCos<double>(4.0 * step, v.sin4, v.cos4);
            sinCos<double>(8.0 * step, v.sin8, v.cos8);
        }
        v.amplitude = src.amplitude;
        v.amplitude44 = 0.44 * src.amplitude;
        // A gains list shorter than the sources leaves the extra sources silent.
        v.gainL = j < gainCount ? copy.gains[j].left : 0.0;
        v.gainR = j < gainCount ? copy.gains[j].right : 0.0;
    }
}

// Every source's phase over `count` frames, advanced and wrapped exactly as
// the plain mixer does it frame by frame, with many sources side by side in
// the lanes. Row 0 of `rows` receives the phases the chunk starts on, rows 1
// to kSeedFrames those after its first frames (0 where the chunk is shorter).
template <typename V>
[[gnu::always_inline]] inline void walkPhases(double* phases, const double* steps, std::size_t n, int count,
                                              double* rows) {
    using namespace simd;
    constexpr int kWidth = kLanes<V>;
    // Four vectors in flight, so the add-compare-select of one frame hides
    // behind the other three.
    constexpr int kVectors = 4;
    std::size_t j = 0;
    for (; j + kWidth * kVectors <= n; j += kWidth * kVectors) {
        V p[kVectors], step[kVectors];
#pragma GCC unroll 4
        for (int u = 0; u < kVectors; ++u) {
            p[u] = load<V>(phases + j + u * kWidth);
            step[u] = load<V>(steps + j + u * kWidth);
            store(rows + j + u * kWidth, p[u]);
        }
        for (int k = 0; k < count; ++k) {
#pragma GCC unroll 4
            for (int u = 0; u < kVectors; ++u) {
                p[u] = p[u] + step[u];
                const V wrapped = p[u] - kTwoPi;
                p[u] = p[u] > kTwoPi ? wrapped : p[u];
            }
            if (k < kSeedFrames) {
#pragma GCC unroll 4
                for (int u = 0; u < kVectors; ++u) store(rows + (k + 1) * n + j + u * kWidth, p[u]);
            }
        }
#pragma GCC unroll 4
        for (int u = 0; u < kVectors; ++u) store(phases + j + u * kWidth, p[u]);
    }
    for (; j < n; ++j) {
        double p = phases[j];
        rows[j] = p;
        for (int k = 0; k < count; ++k) {
            p = p + steps[j];
            if (p > kTwoPi) p = p - kTwoPi;
            if (k < kSeedFrames) rows[(k + 1) * n + j] = p;
        }
        phases[j] = p;
    }
    for (int k = std::max(count, 0); k < kSeedFrames; ++k) std::fill_n(rows + (k + 1) * n, n, 0.0);
}

// One steady source's tone over `count` frames (rounded up to whole turns;
// what lands past `count` is never read), added into every frame's
// accumulators after the sources before it. Its sin and cos come from a
// phasor per group of lanes, turned by eight steps at a time: the first four
// frames' are taken from their exact phases, the next four turned from those
// by four steps. Every chunk starts afresh from the exact phases, so the
// rounding of the turns never adds up beyond one chunk.
template <typename V>
[[gnu::always_inline]] inline void mixSteadySource(const double* seedPhases, const MixVoice& v, int count,
                                                   double* accL, double* accR) {
    using namespace simd;
    constexpr int kWidth = kLanes<V>;
    constexpr int kChains = kTurnFrames / kWidth;
    constexpr int kSeedVectors = kSeedFrames / kWidth;
    V sinV[kChains], cosV[kChains];
#pragma GCC unroll 4
    for (int i = 0; i < kSeedVectors; ++i) sinCos<V>(load<V>(seedPhases + i * kWidth), sinV[i], cosV[i]);
    const V cos4 = splat<V>(v.cos4);
    const V sin4 = splat<V>(v.sin4);
#pragma GCC unroll 4
    for (int i = kSeedVectors; i < kChains; ++i) {
        const V& sinSeed = sinV[i - kSeedVectors];
        const V& cosSeed = cosV[i - kSeedVectors];
        sinV[i] = sinSeed * cos4 + cosSeed * sin4;
        cosV[i] = cosSeed * cos4 - sinSeed * sin4;
    }
    const V cos8 = splat<V>(v.cos8);
    const V sin8 = splat<V>(v.sin8);
    const V amplitude = splat<V>(v.amplitude);
    const V amplitude44 = splat<V>(v.amplitude44);
    const V gainL = splat<V>(v.gainL);
    const V gainR = splat<V>(v.gainR);
    for (int k = 0; k < count; k += kTurnFrames) {
#pragma GCC unroll 4
        for (int i = 0; i < kChains; ++i) {
            // (sin 2φ · 0.22 + sin φ) · a with sin 2φ = 2 sin φ cos φ.
            const V tone = sinV[i] * (cosV[i] * amplitude44 + amplitude);
            double* left = accL + k + i * kWidth;
            double* right = accR + k + i * kWidth;
            store(left, load<V>(left) + gainL * tone);
            store(right, load<V>(right) + gainR * tone);
            const V turnedSin = sinV[i] * cos8 + cosV[i] * sin8;
            cosV[i] = cosV[i] * cos8 - sinV[i] * sin8;
            sinV[i] = turnedSin;
        }
    }
}

// All sources over one chunk of `count` frames, into accumulators that hold
// the pickup: the phases walk exactly, then source after source adds its tone.
template <typename V>
[[gnu::always_inline]] inline void mixChunkWith(MixerScratch& scratch, double* phases, std::size_t n, int count,
                                                double* accL, double* accR) {
    double* rows = scratch.chunkPhases.data();
    const double* steps = scratch.steps.data();
    walkPhases<V>(phases, steps, n, count, rows);
    for (std::size_t j = 0; j < n; ++j) {
        const MixVoice& v = scratch.voices[j];
        const double start = rows[j];
        if (v.steady && withinTurn(start)) {
            double seeds[kSeedFrames];
            for (int k = 0; k < kSeedFrames; ++k) seeds[k] = rows[(k + 1) * n + j];
            mixSteadySource<V>(seeds, v, count, accL, accR);
        } else {
            walkSource(start, steps[j], v.amplitude, v.gainL, v.gainR, count, accL, accR);
        }
    }
}

using MixChunk = void (*)(MixerScratch&, double*, std::size_t, int, double*, double*);

void mixChunkPlain(MixerScratch& scratch, double* phases, std::size_t n, int count, double* accL, double* accR) {
    mixChunkWith<double>(scratch, phases, n, count, accL, accR);
}

#if VARN_X86_VECTORS
void mixChunkSse2(MixerScratch& scratch, double* phases, std::size_t n, int count, double* accL, double* accR) {
    mixChunkWith<simd::Vec2>(scratch, phases, n, count, accL, accR);
}

[[gnu::target("avx2")]] void mixChunkAvx2(MixerScratch& scratch, double* phases, std::size_t n, int count,
                                          double* accL, double* accR) {
    mixChunkWith<simd::Vec4>(scratch, phases, n, count, accL, accR);
}
#endif

MixChunk mixChunkFor(SimdLevel level) {
#if VARN_X86_VECTORS
    if (level == SimdLevel::Avx2) return mixChunkAvx2;
    if (level == SimdLevel::Sse2) return mixChunkSse2;
#else
    (void)level;
#endif
    return mixChunkPlain;
}

// The acoustic view's block: the queued field sound through the same output
// stage as the mixer's. A frame the queue cannot give is silence.
void renderFieldSoundBlock(AudioEngine& audio, std::int16_t* out, int frames) {
    const double volume = audio.muted.load() ? 0.0 : audio.masterVolume.load();
    float pressures[2 * kChunkFrames];
    double peak = 0.0;
    long long taken = 0;
    for (int first = 0; first < frames;) {
        const int count = std::min(kChunkFrames, frames - first);
        const int got = audio.fieldSound.read(pressures, count);
        std::fill(pressures + 2 * got, pressures + 2 * count, 0.0f);
        taken += got;
        for (int k = 0; k < count; ++k) {
            const double sL = softClip(volume * (kFieldSoundGain * pressures[2 * k])) * kFullScale;
            const double sR = softClip(volume * (kFieldSoundGain * pressures[2 * k + 1])) * kFullScale;
            peak = std::max(peak, std::max(std::fabs(sL), std::fabs(sR)));
            const std::size_t at = 2 * static_cast<std::size_t>(first + k);
            out[at] = toSample(sL);
            out[at + 1] = toSample(sR);
        }
        first += count;
    }
    audio.fieldFramesConsumed.fetch_add(taken);
    audio.fieldUnderruns.fetch_add(std::max(frames, 0) - taken);
    audio.peakLevel.store(peak / kSampleLimit);
}

}  // namespace

MixerWorkspace MixerWorkspace::withRoomFor(std::size_t sources) {
    MixerWorkspace w;
    w.phases.reserve(sources);
    w.scratch.steps.reserve(sources);
    w.scratch.voices.reserve(sources);
    w.scratch.chunkPhases.reserve(kChunkPhaseRows * sources);
    return w;
}

std::size_t MixerWorkspace::room() const {
    return std::min({phases.capacity(), scratch.steps.capacity(), scratch.voices.capacity(),
                     scratch.chunkPhases.capacity() / kChunkPhaseRows});
}

void renderAudioBlock(AudioEngine& audio, std::int16_t* out, int frames, int sampleRate) {
    // Exchange, so that a clear is consumed by exactly one block.
    const bool resetPhases = audio.phaseResetRequested.exchange(false);
    // The field's sound takes the whole block; a restart asked for meanwhile
    // is dropped, as the mixer's tones are not heard.
    if (audio.fieldSoundOn.load()) {
        audio.fieldSoundWasOn = true;
        renderFieldSoundBlock(audio, out, frames);
        return;
    }
    if (audio.fieldSoundWasOn) {
        audio.fieldSoundWasOn = false;
        // Bounded by what is queued now, should a push come late.
        float leftover[2 * kChunkFrames];
        for (int left = audio.fieldSound.available(); left > 0;) {
            const int got = audio.fieldSound.read(leftover, std::min(left, kChunkFrames));
            if (got == 0) break;
            left -= got;
        }
    }
    AudioThreadState& state = audio.audioThreadState;
    const AudioSnapshot* snapshot = state.beginBlock(audio.snapshots, resetPhases);
    if (!snapshot) {
        // Only a snapshot that bypassed the publisher can get here; rather
        // than allocate on this thread, the block is silent.
        std::fill_n(out, 2 * static_cast<std::size_t>(std::max(frames, 0)), std::int16_t{0});
        audio.peakLevel.store(0.0);
        return;
    }
    const AudioSnapshot& copy = *snapshot;
    const std::size_t sourceCount = copy.sources.size();
    std::vector<double>& phases = state.phases();
    MixerScratch& scratch = state.scratch();
    prepareVoices(copy, 1.0 / sampleRate, scratch);

    const double volume = audio.muted.load() ? 0.0 : audio.masterVolume.load();
    const double baseL = copy.pickupLeft * 1.15;
    const double baseR = copy.pickupRight * 1.15;
    const MixChunk mixChunk = mixChunkFor(activeSimdLevel());

    // Sources are taken one at a time over a chunk of frames, so that each
    // keeps its state in registers. Every frame still sums its sources in
    // list order from the pickup, and the phases are those of a
    // frame-by-frame walk to the last bit; the tones differ from the
    // library's sin by rounding alone, far below a step of the output (the
    // equivalence tests count how often that moves a sample by one).
    alignas(32) double accL[kChunkFrames];
    alignas(32) double accR[kChunkFrames];
    double peak = 0.0;
    for (int first = 0; first < frames;) {
        const int count = std::min(kChunkFrames, frames - first);
        // The phasor loop works in whole turns: the frames past `count` up to
        // the next turn are added to and never read.
        const int turned = (count + kTurnFrames - 1) / kTurnFrames * kTurnFrames;
        for (int k = 0; k < turned; ++k) {
            accL[k] = baseL;
            accR[k] = baseR;
        }
        mixChunk(scratch, phases.data(), sourceCount, count, accL, accR);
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
