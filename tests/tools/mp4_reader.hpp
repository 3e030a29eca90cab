#pragma once
// Reads a clip back with FFmpeg's own demuxer and decoders, as a player
// would: what streams it holds, every video frame counted, the last one as
// RGB, and the whole sound decoded.

#include <cstdint>
#include <string>
#include <vector>

namespace varn::testing_support {

struct DecodedClip {
    std::string error;  // empty when the file read and decoded cleanly
    int videoStreams = 0;
    int audioStreams = 0;

    std::string videoCodec;
    int width = 0;
    int height = 0;
    int frameRateNum = 0;  // the stream's average frame rate
    int frameRateDen = 0;
    int frames = 0;                       // decoded
    std::vector<std::int64_t> framePts;   // in the stream's time base
    int timeBaseNum = 0;
    int timeBaseDen = 0;
    std::vector<std::uint8_t> lastFrame;  // width * height * 3, red first

    std::string audioCodec;
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> left;  // decoded, the encoder's priming already skipped
    std::vector<float> right;
};

DecodedClip decodeClip(const std::string& path);

}  // namespace varn::testing_support
