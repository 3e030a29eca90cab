#pragma once
// What the output stream needs from a sound device, and nothing more. The
// program uses the ALSA device; tests use a fake with a clock they advance.

#include "audio/audio_engine.hpp"

namespace varn {

class OutputDevice {
public:
    virtual ~OutputDevice() = default;

    // Opens the default output for 48000 Hz, 2 channels, signed 16-bit
    // little-endian interleaved. False when no such device can be opened.
    virtual bool open() = 0;
    virtual void prepare(BufferHeader& header) = 0;
    // Queues one buffer (header.bytes bytes at header.data).
    virtual void write(BufferHeader& header) = 0;
    // Polled by the stream: whether a queued buffer has finished playing.
    virtual bool finished(const BufferHeader& header) = 0;
    // Stops playback and drops everything queued; queued buffers count as finished.
    virtual void reset() = 0;
    virtual void unprepare(BufferHeader& header) = 0;
    virtual void close() = 0;
};

}  // namespace varn
