#pragma once
// What the page's lab hands the AudioWorklet's mixer after a tick, as one
// array of doubles posted through the worklet's port: the mixer's flags and
// volume, the snapshot the tick published (not in the acoustic view, whose
// ears are heard instead) and the ears' 48 kHz frames the tick queued.
// Written by the page's module, read by the worklet's; both are built from
// this one header, so the two never disagree on a position.
//
//   [0] flags (kReset..kSnapshot)   [1] master volume
//   [2] field frames F              [3] snapshot length S
//   [4 .. 4+S)  the snapshot: listener present, x, y, temperature, humidity,
//               pickup left, right, sources N, gains G, then N sources of six
//               values and G gains of two
//   [4+S .. 4+S+2F)  the frames, left and right

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/snapshot.hpp"

namespace varn::web {

enum SoundFlags : unsigned {
    kResetPhases = 1u << 0,
    kFieldSoundOn = 1u << 1,
    kMuted = 1u << 2,
    kSnapshot = 1u << 3,
};

inline constexpr std::size_t kHeader = 4;
inline constexpr std::size_t kSnapshotHead = 9;
inline constexpr std::size_t kSourceValues = 6;

inline void appendSnapshot(const AudioSnapshot& s, std::vector<double>& out) {
    out.insert(out.end(), {s.listenerPresent ? 1.0 : 0.0, s.listenerX, s.listenerY, s.temperatureC,
                           s.humidity, s.pickupLeft, s.pickupRight,
                           static_cast<double>(s.sources.size()), static_cast<double>(s.gains.size())});
    for (const SoundSource& source : s.sources)
        out.insert(out.end(), {source.x, source.y, source.frequency, source.amplitude, source.phase,
                               source.samplePosition});
    for (const StereoGain& gain : s.gains) out.insert(out.end(), {gain.left, gain.right});
}

// The message for one tick. `frames` holds 2 * frameCount interleaved samples.
inline std::vector<double> encodeSoundMessage(unsigned flags, double volume, const AudioSnapshot* snapshot,
                                              const float* frames, int frameCount) {
    std::vector<double> out{static_cast<double>(flags | (snapshot ? kSnapshot : 0u)), volume,
                            static_cast<double>(frameCount), 0.0};
    if (snapshot) appendSnapshot(*snapshot, out);
    out[3] = static_cast<double>(out.size() - kHeader);
    out.insert(out.end(), frames, frames + 2 * static_cast<std::size_t>(std::max(frameCount, 0)));
    return out;
}

// Applies one message to `audio` as the page's tick left its own engine:
// flags and volume, the snapshot through the publisher (which sizes the
// mixer's room for its sources), the frames into the ears' queue. Returns
// false for a message too short for what it says it holds.
inline bool applySoundMessage(AudioEngine& audio, const double* m, std::size_t length) {
    if (length < kHeader) return false;
    const auto flags = static_cast<unsigned>(m[0]);
    const auto frames = static_cast<std::size_t>(m[2]);
    const auto snapshotLength = static_cast<std::size_t>(m[3]);
    if (length < kHeader + snapshotLength + 2 * frames) return false;
    audio.masterVolume.store(m[1]);
    audio.muted.store((flags & kMuted) != 0);
    audio.fieldSoundOn.store((flags & kFieldSoundOn) != 0);
    if (flags & kResetPhases) audio.phaseResetRequested.store(true);
    if (flags & kSnapshot) {
        const double* s = m + kHeader;
        if (snapshotLength < kSnapshotHead) return false;
        const auto sources = static_cast<std::size_t>(s[7]);
        const auto gains = static_cast<std::size_t>(s[8]);
        if (snapshotLength != kSnapshotHead + kSourceValues * sources + 2 * gains) return false;
        AudioSnapshot& out = audio.publisher.beginPublication();
        out.listenerPresent = s[0] != 0.0;
        out.listenerX = s[1];
        out.listenerY = s[2];
        out.temperatureC = s[3];
        out.humidity = s[4];
        out.pickupLeft = s[5];
        out.pickupRight = s[6];
        out.sources.resize(sources);
        const double* v = s + kSnapshotHead;
        for (SoundSource& source : out.sources) {
            source = SoundSource{v[0], v[1], v[2], v[3], v[4], v[5]};
            v += kSourceValues;
        }
        out.gains.resize(gains);
        for (StereoGain& gain : out.gains) {
            gain = StereoGain{v[0], v[1]};
            v += 2;
        }
        audio.publisher.finishPublication();
    }
    // Doubles that were floats, so the conversion back is exact.
    const double* f = m + kHeader + snapshotLength;
    float chunk[512];
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count = std::min<std::size_t>(256, frames - done);
        for (std::size_t i = 0; i < 2 * count; ++i) chunk[i] = static_cast<float>(f[2 * done + i]);
        audio.fieldSound.write(chunk, static_cast<int>(count));
        done += count;
    }
    return true;
}

}  // namespace varn::web
