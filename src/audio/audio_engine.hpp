#pragma once
// The sound of one session, in three parts with one owner each: the
// publisher, on the thread that steps the scene; the audio thread's state;
// and the handovers between them, where the two threads meet. Besides those
// only single values cross, each in an atomic of its own.

#include <atomic>
#include <memory>
#include <thread>

#include "audio/audio_thread_state.hpp"
#include "audio/field_sound.hpp"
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
    // The acoustic view's sound, heard in place of the mixer while
    // fieldSoundOn: the stepping thread queues the ears, the audio thread
    // takes the frames each block needs. Counted while on: the frames taken,
    // by which the stepping thread paces the solver, and the frames the
    // queue could not give, played as silence. The first block after a turn
    // off drops whatever is left queued, so turning on again starts afresh:
    // the stepping thread turns on before its first push and stops pushing
    // before it turns off.
    FieldSoundFifo fieldSound;
    std::atomic<bool> fieldSoundOn{false};
    std::atomic<long long> fieldFramesConsumed{0};
    std::atomic<long long> fieldUnderruns{0};

    // The thread that steps the scene.
    SnapshotPublisher publisher{snapshots};
    FieldSoundFeed fieldFeed;  // writes into fieldSound

    // The audio thread.
    AudioThreadState audioThreadState;
    bool fieldSoundWasOn = false;  // in the block before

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
