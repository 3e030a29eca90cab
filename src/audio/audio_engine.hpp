#pragma once
// All audio state in one record: the output stream's members, the mixer's
// phases, the published snapshot and the values that cross threads.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/gains.hpp"
#include "audio/mixer.hpp"
#include "audio/scope_handover.hpp"
#include "audio/snapshot.hpp"

namespace varn {

inline constexpr int kStreamBufferCount = 4;
inline constexpr int kBlockFrames = 1024;
inline constexpr int kStreamSampleRate = 48000;

struct AudioThreadState;  // audio/output_stream.cpp

struct AudioEngine {
    std::thread audioThread;
    std::atomic<bool> audioRunning{false};
    // What stopAudio shares with the audio thread, which may outlive the
    // engine's claim on it when a stalled sound server holds it up.
    std::shared_ptr<AudioThreadState> audioThreadState;
    std::array<std::vector<std::int16_t>, kStreamBufferCount> sampleBuffers;
    std::vector<double> mixPhases;                // audio thread only
    std::atomic<bool> phaseResetRequested{false}; // set when a new scene is loaded
    std::mutex snapshotLock;                      // SnapshotLock: guards `snapshot`
    AudioSnapshot snapshot;
    std::atomic<double> masterVolume{0.92};
    std::atomic<bool> muted{false};
    std::atomic<double> peakLevel{0.0};
    std::atomic<bool> audioReady{false};
    // The tail of every block written to the device, for the window's scope.
    ScopeHandover scope;

    // The mixer's private copy of the snapshot, kept between blocks so that a
    // block in steady state reuses its storage instead of allocating.
    AudioSnapshot blockCopy;
    MixerScratch mixScratch;  // audio thread only

    // The publisher's side (UI thread only): the pass map, rebuilt when the
    // walls change, the lines one publication has traced, and the snapshot
    // it fills outside SnapshotLock and then swaps with `snapshot`.
    WallPassMap wallPass;
    TracedLines tracedLines;
    AudioSnapshot staging;

    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;
};

}  // namespace varn
