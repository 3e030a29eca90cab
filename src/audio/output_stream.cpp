#include "audio/output_stream.hpp"

#include <pthread.h>

#include <chrono>
#include <thread>
#include <utility>

#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "audio/output_device.hpp"

namespace varn {

namespace {

constexpr std::uint32_t kBufferBytes = kBlockFrames * 2 * sizeof(std::int16_t);

void refill(AudioEngine& audio, OutputDevice& device, int k) {
    renderAudioBlock(audio, audio.sampleBuffers[k].data(), kBlockFrames, kStreamSampleRate);
    device.write(audio.waveHeaders[k]);
}

}  // namespace

void audioThreadMain(AudioEngine& audio) {
    if (!audio.outputDevice || !audio.outputDevice->open()) {
        // No retry: the program runs on silently and the overlay stays up.
        audio.outputDevice.reset();
        audio.audioReady = false;
        return;
    }
    OutputDevice& device = *audio.outputDevice;

    for (int k = 0; k < kStreamBufferCount; ++k) {
        audio.sampleBuffers[k].assign(kBlockFrames * 2, 0);
        BufferHeader& header = audio.waveHeaders[k];
        header = BufferHeader{};
        header.data = audio.sampleBuffers[k].data();
        header.bytes = kBufferBytes;
        device.prepare(header);
        refill(audio, device, k);
    }
    audio.audioReady = true;

    // The flag is first read only now, so a shutdown during priming still
    // queues all four buffers and then closes straight away.
    while (audio.audioRunning) {
        for (int k = 0; k < kStreamBufferCount; ++k) {
            BufferHeader& header = audio.waveHeaders[k];
            if (device.finished(header)) {
                header.flags &= ~kBufferDone;
                refill(audio, device, k);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    device.reset();
    for (BufferHeader& header : audio.waveHeaders) device.unprepare(header);
    device.close();
    audio.outputDevice.reset();
}

void startAudio(AudioEngine& audio, std::unique_ptr<OutputDevice> device) {
    audio.outputDevice = std::move(device);
    audio.audioRunning = true;
    audio.audioThread = std::thread(audioThreadMain, std::ref(audio));
    // Named so that it can be told apart in top, perf or /proc/<pid>/task.
    pthread_setname_np(audio.audioThread.native_handle(), "varn-audio");
}

void stopAudio(AudioEngine& audio) {
    audio.audioRunning = false;
    if (audio.audioThread.joinable()) audio.audioThread.join();
}

}  // namespace varn
