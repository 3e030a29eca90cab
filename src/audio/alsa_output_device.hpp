#pragma once
// The output device on ALSA's "default" PCM (which a desktop routes to
// PipeWire or PulseAudio, or to the sound card itself).

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/output_device.hpp"

typedef struct _snd_pcm snd_pcm_t;

namespace varn {

class AlsaOutputDevice final : public OutputDevice {
public:
    explicit AlsaOutputDevice(std::string pcmName = "default");
    ~AlsaOutputDevice() override;
    AlsaOutputDevice(const AlsaOutputDevice&) = delete;
    AlsaOutputDevice& operator=(const AlsaOutputDevice&) = delete;

    bool open() override;
    // Why the last open failed, for the one line a caller may print.
    std::string openError() const override { return openError_; }
    bool waitWritable() override;
    void write(const std::int16_t* block) override;
    void wake() override;
    void close() override;

    // What the device granted, in frames.
    long periodFrames() const { return periodFrames_; }
    long bufferFrames() const { return bufferFrames_; }
    // Frames between the next frame written and the speaker, as the device
    // reports it; -1 when it cannot tell.
    long delayFrames();

private:
    void pump();
    bool recover(long err);
    bool takeWake();
    int sleepMs() const;

    std::string pcmName_;
    std::string openError_;
    snd_pcm_t* pcm_ = nullptr;
    bool lastOpenFailed_ = false;
    long periodFrames_ = 0;
    long bufferFrames_ = 0;
    int wakeFd_ = -1;  // an eventfd that wake() makes readable

    // The last kStreamBufferCount blocks written, by frame number modulo its
    // size: what the PCM's ring has not taken yet waits here, and after a
    // reopen what was not played yet is given to the new PCM from here.
    std::vector<std::int16_t> kept_;
    std::uint64_t queuedFrames_ = 0;    // every frame ever handed to write()
    std::uint64_t pushedFrames_ = 0;    // of those, the ones given to ALSA
    std::uint64_t consumedFrames_ = 0;  // of those, the ones ALSA took from its ring
    std::vector<pollfd> pollFds_;  // the wake fd, then the PCM's
    bool lost_ = false;                 // the PCM failed beyond recovery
    std::int64_t lostSinceNs_ = 0;
    std::int64_t nextReopenNs_ = 0;
};

}  // namespace varn
