#pragma once
// The output device on ALSA's "default" PCM (which a desktop routes to
// PipeWire or PulseAudio, or to the sound card itself).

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

    bool open() override;
    void prepare(BufferHeader& header) override;
    void write(BufferHeader& header) override;
    bool finished(BufferHeader& header) override;
    void reset() override;
    void unprepare(BufferHeader& header) override;
    void close() override;

    // Why the last open failed, for the one line a caller may print.
    const std::string& openError() const { return openError_; }
    // What the device granted, in frames.
    long periodFrames() const { return periodFrames_; }
    long bufferFrames() const { return bufferFrames_; }
    // Frames between the next frame written and the speaker, as the device
    // reports it; -1 when it cannot tell.
    long delayFrames();

private:
    struct Queued {
        BufferHeader* header;
        std::uint64_t firstFrame;  // position in the stream of frames ever queued
        std::uint64_t endFrame;
    };

    void pump();
    bool recover(long err);
    void markConsumed();
    bool reopen();

    std::string pcmName_;
    std::string openError_;
    snd_pcm_t* pcm_ = nullptr;
    long periodFrames_ = 0;
    long bufferFrames_ = 0;

    std::vector<Queued> queue_;   // oldest first
    std::uint64_t queuedFrames_ = 0;    // every frame ever handed to write()
    std::uint64_t pushedFrames_ = 0;    // of those, the ones given to ALSA
    std::uint64_t consumedFrames_ = 0;  // of those, the ones ALSA took from its ring
    bool lost_ = false;                 // the PCM failed beyond recovery
    std::int64_t lostSinceNs_ = 0;
    std::int64_t nextReopenNs_ = 0;
};

}  // namespace varn
