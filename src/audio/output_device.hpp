#pragma once
// What the output stream needs from a sound device, and nothing more. The
// program uses the ALSA device; tests use a fake with a clock they advance.
// Every call comes from the audio thread.

#include <cstdint>

#include "audio/audio_engine.hpp"

namespace varn {

// BufferHeader::flags bits. The device owns them; the stream only clears
// kBufferDone before it queues a finished buffer again.
inline constexpr std::uint32_t kBufferDone = 1;      // the device has consumed every frame
inline constexpr std::uint32_t kBufferPrepared = 2;  // between prepare and unprepare
inline constexpr std::uint32_t kBufferQueued = 16;   // written and not yet done

class OutputDevice {
public:
    virtual ~OutputDevice() = default;

    // Opens the default output for 48000 Hz, 2 channels, signed 16-bit
    // little-endian interleaved. False when no such device can be opened.
    virtual bool open() = 0;
    virtual void prepare(BufferHeader& header) = 0;
    // Queues one buffer (header.bytes bytes at header.data) behind the ones
    // already queued. The memory must stay untouched until the buffer is done.
    virtual void write(BufferHeader& header) = 0;
    // Polled by the stream; never blocks. Sets kBufferDone (and clears
    // kBufferQueued) once the device has consumed the whole buffer, and
    // returns whether kBufferDone is set.
    virtual bool finished(BufferHeader& header) = 0;
    // Stops playback and drops everything queued; every queued buffer becomes done.
    virtual void reset() = 0;
    virtual void unprepare(BufferHeader& header) = 0;
    virtual void close() = 0;
};

}  // namespace varn
