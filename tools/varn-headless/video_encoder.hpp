#pragma once
// An MP4 clip of pictures and stereo sound, encoded in this process with
// FFmpeg's libraries: H.264 video (4:2:0, for every common player) and AAC
// sound, into a file descriptor the caller owns. Knows nothing of scenes:
// pictures come in as packed RGB, sound as 16-bit interleaved stereo.
//
// The encoding and the writing run on a thread of their own (the picture
// encoder on two more), so the caller goes on with its next picture while
// the last one is encoded; a few pictures wait at most. The same pictures
// and sound make the same file, however many cores the machine has. A
// failure on that thread shows at the next call, or at close().

#include <cstdint>
#include <memory>
#include <string>

namespace varn::headless {

struct VideoFormat {
    int width = 0;   // even, as 4:2:0 chroma needs
    int height = 0;  // even
    int framesPerSecond = 30;
    int sampleRate = 48000;  // stereo
};

class VideoEncoder {
public:
    VideoEncoder();
    ~VideoEncoder();  // stops the encoding where it is and frees the encoders
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Writes the file's header to the empty regular file `fd`, which must
    // stay open until close(). The file is read back at the end, when the
    // index moves to the front so that a player can start before the whole
    // file has arrived.
    bool open(int fd, const VideoFormat& format, std::string& reason);

    // One picture: height rows of width * 3 bytes (red, green, blue), the
    // rows `stride` bytes apart. Each picture lasts one frame. The bytes are
    // converted before this returns, so the caller may draw over them; it
    // waits while the encoder is a few pictures behind.
    bool addPicture(const std::uint8_t* rgb, int stride, std::string& reason);

    // Sound as it is rendered, `frames` stereo frames interleaved left first.
    // It may run ahead of the pictures; the clip keeps exactly
    // sampleRate / framesPerSecond frames of it per picture, so sound and
    // picture stay together and end together.
    bool addSound(const std::int16_t* samples, int frames, std::string& reason);

    // Encodes what is left of the sound, drains the encoders and writes the
    // index, and waits for all of it. Every write is checked: a failed one,
    // here or earlier, is the reason.
    bool close(std::string& reason);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace varn::headless
