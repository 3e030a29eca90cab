#pragma once
// What the output stream needs from a sound device, and nothing more. The
// program uses the ALSA device; tests use a fake with a clock they advance.
//
// The stream keeps kStreamBufferCount blocks of kBlockFrames frames queued on
// the device: it writes four to start, then sleeps in waitWritable() until
// the oldest has played and refills it. Every call but wake() comes from the
// audio thread.

#include <cstdint>
#include <string>

#include "audio/audio_engine.hpp"

namespace varn {

class OutputDevice {
public:
    virtual ~OutputDevice() = default;

    // Opens the default output for 48000 Hz, 2 channels, signed 16-bit
    // little-endian interleaved. False when no such device can be opened;
    // openError() then says why in a few words. May take as long as the
    // sound server takes to answer.
    virtual bool open() = 0;
    virtual std::string openError() const = 0;

    // Sleeps until the device holds fewer than kStreamBufferCount unplayed
    // blocks, so that one more can be written; true then. False as soon as
    // wake() is called (before or during the wait).
    virtual bool waitWritable() = 0;
    // Queues one block of kBlockFrames interleaved frames behind the ones
    // already queued; the device copies it, so the memory is free again on
    // return.
    virtual void write(const std::int16_t* block) = 0;
    // Any thread: ends a waitWritable() in progress, or the next one.
    virtual void wake() = 0;
    // Stops playback and drops everything queued.
    virtual void close() = 0;
};

}  // namespace varn
