#include "audio/output_stream.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "audio/output_device.hpp"

namespace varn {

// Shared by the audio thread and stopAudio, and kept alive by the thread
// itself, so that a thread left behind in a stalled device still has it.
struct StreamControl {
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<bool> stopping{false};                   // set under `lock`
    bool finished = false;                               // under `lock`
    std::unique_ptr<OutputDevice> device;                // reset under `lock`, by the audio thread
    std::function<void(const std::string&)> onOpenFailure;  // audio thread only
};

namespace {

// As often as the device retries a sound server that went away mid-run.
constexpr auto kOpenRetryInterval = std::chrono::seconds(1);

void refill(AudioEngine& audio, OutputDevice& device, int k) {
    std::int16_t* block = audio.audioThreadState.sampleBuffers[k].data();
    renderAudioBlock(audio, block, kBlockFrames, kStreamSampleRate);
    device.write(block);
    // After the write, so the scope shows only what the device was given.
    audio.scope.publish(block, kBlockFrames);
}

// Until the device opens or a stop is asked for; true when it opened.
bool openDevice(OutputDevice& device, StreamControl& state) {
    bool reported = false;
    while (true) {
        if (device.open()) return true;
        if (!reported && state.onOpenFailure) state.onOpenFailure(device.openError());
        reported = true;
        std::unique_lock lock(state.lock);
        if (state.changed.wait_for(lock, kOpenRetryInterval, [&] { return state.stopping.load(); }))
            return false;
    }
}

void stream(AudioEngine& audio, OutputDevice& device, StreamControl& state) {
    for (int k = 0; k < kStreamBufferCount; ++k) refill(audio, device, k);
    audio.audioReady = true;

    // The flags are first read only now, so a shutdown during priming still
    // queues all four blocks and then closes straight away. The stop flag
    // comes first: once stopAudio has given up on this thread the engine may
    // be gone, and it is not touched again.
    int next = 0;
    while (!state.stopping && audio.audioRunning) {
        // Asleep until the oldest block has played, or until stopAudio wakes it.
        if (!device.waitWritable() || state.stopping) continue;
        refill(audio, device, next);
        next = (next + 1) % kStreamBufferCount;
    }
}

void audioThreadMain(AudioEngine& audio, std::shared_ptr<StreamControl> state) {
    OutputDevice& device = *state->device;
    // A device that opens after a stop was asked for is closed unused.
    const bool opened = openDevice(device, *state);
    if (opened && !state->stopping) stream(audio, device, *state);
    // Dropping the queue and closing talk to the sound server, which may not
    // answer: stopAudio waits for this only until its deadline.
    if (opened) device.close();
    std::lock_guard lock(state->lock);
    state->device.reset();
    state->finished = true;
    state->changed.notify_all();
}

}  // namespace

void startAudio(AudioEngine& audio, std::unique_ptr<OutputDevice> device,
                std::function<void(const std::string& why)> onOpenFailure) {
    auto state = std::make_shared<StreamControl>();
    state->device = std::move(device);
    state->onOpenFailure = std::move(onOpenFailure);
    audio.streamControl = state;
    audio.audioRunning = true;
    audio.audioThread = std::thread(audioThreadMain, std::ref(audio), std::move(state));
    // Named so that it can be told apart in top, perf or /proc/<pid>/task.
    pthread_setname_np(audio.audioThread.native_handle(), "varn-audio");
}

bool stopAudio(AudioEngine& audio, std::chrono::steady_clock::time_point deadline) {
    audio.audioRunning = false;
    const std::shared_ptr<StreamControl> state = audio.streamControl;
    if (state) {
        std::unique_lock lock(state->lock);
        state->stopping = true;
        // wake() never waits on the sound server, and the device is only
        // destroyed under this lock.
        if (state->device) state->device->wake();
        state->changed.notify_all();
        if (!state->changed.wait_until(lock, deadline, [&] { return state->finished; })) {
            lock.unlock();
            if (audio.audioThread.joinable()) audio.audioThread.detach();
            return false;
        }
    }
    if (audio.audioThread.joinable()) audio.audioThread.join();
    audio.streamControl.reset();
    return true;
}

bool stopAudio(AudioEngine& audio) {
    return stopAudio(audio, std::chrono::steady_clock::now() + std::chrono::seconds(2));
}

}  // namespace varn
