#pragma once
// The sound of one session, in three parts with one owner each: the
// publisher, on the thread that steps the scene; the audio thread's state;
// and the handovers between them, where the two threads meet. Besides those
// only single values cross, each in an atomic of its own.

#include <atomic>
#include <memory>
#include <thread>

#include "audio/audio_thread_state.hpp"
#include "audio/scope_handover.hpp"
#include "audio/snapshot_handover.hpp"
#include "audio/snapshot_publisher.hpp"

namespace varn {

struct StreamControl;  // audio/output_stream.cpp

// The master volume until the first tick sets it; the Volume slider starts here.
inline constexpr double kDefaultVolume = 0.92;

struct AudioEngine {
    // Where the threads meet.
    SnapshotHandover snapshots;
    ScopeHandover scope;  // the tail of every block written to the device
    std::atomic<double> masterVolume{kDefaultVolume};
    std::atomic<bool> muted{false};
    std::atomic<double> peakLevel{0.0};
    std::atomic<bool> audioReady{false};
    std::atomic<bool> phaseResetRequested{false};  // set when a new scene is loaded

    // The thread that steps the scene.
    SnapshotPublisher publisher{snapshots};

    // The audio thread.
    AudioThreadState audioThreadState;

    // Started and stopped from the thread that owns the engine.
    std::thread audioThread;
    std::atomic<bool> audioRunning{false};
    // What stopAudio shares with the audio thread, which may outlive the
    // engine's claim on it when a stalled sound server holds it up.
    std::shared_ptr<StreamControl> streamControl;

    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;
};

}  // namespace varn
