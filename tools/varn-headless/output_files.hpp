#pragma once
// The file formats the headless driver writes, each into an open file
// descriptor. Each returns false and a short reason when a write fails; every
// write is checked, so a full disk is never mistaken for a finished file.

#include <cstdint>
#include <string>
#include <vector>

#include "render/colourise.hpp"
#include "base/safe_file.hpp"  // writeAll
#include "scene/scene.hpp"
#include "sim/field_buffers.hpp"

namespace varn::headless {

// The field's picture with every cell drawn as a solid `scale` x `scale`
// square, no smoothing: rows of red, green, blue bytes, packed.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    int stride() const { return width * 3; }
};
RgbPicture scaledPicture(const PixelBuffer& pixels, int scale);
// The same into `picture`, reusing its bytes: a recording draws one a tick.
void scalePicture(const PixelBuffer& pixels, int scale, RgbPicture& picture);

// The picture as an RGB PNG.
bool writeImagePng(const RgbPicture& picture, int fd, std::string& reason);

// The pressure field as 22272 little-endian float64 values in cell index order.
bool writeFieldF64(const PressureField& field, int fd, std::string& reason);

// 48 kHz stereo WAV of 32-bit floats, `frames` interleaved left first; at
// most a minute, far inside a plain WAV's sizes.
bool writeFloatWav(const std::vector<float>& frames, int fd, std::string& reason);

// The scene as a scene file, with `air` as its atmosphere: the record holds
// its own start values until the first tick sets the run's.
bool writeSceneFile(const Scene& scene, const Atmosphere& air, int fd, std::string& reason);

// The largest sample data a plain WAV can describe: its RIFF size field is
// 32 bits and counts the 36 header bytes after it, in whole 4-byte frames.
inline constexpr std::uint64_t kPlainWavDataLimit = (0xFFFFFFFFull - 36) / 4 * 4;

// 16-bit stereo 48 kHz WAV, taken block by block as the mixer renders and
// written in pieces of some hundred kilobytes: a write per block of 4 KiB
// cost the headless run more than the mixing.
// While the data fits a plain WAV the file is one; once it grows past
// `plainDataLimit` bytes the file becomes RF64 (the 64-bit form of WAV),
// since a wrapped 32-bit size would make every reader stop early or fail.
class WavWriter {
public:
    explicit WavWriter(std::uint64_t plainDataLimit = kPlainWavDataLimit)
        : plainDataLimit_(plainDataLimit) {}
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Writes a provisional header to the empty file `fd`; the writer does not
    // own the descriptor.
    bool open(int fd, std::string& reason);
    bool isOpen() const { return fd_ >= 0; }
    // `samples` holds 2 * frames interleaved values, left first. A failed
    // write may show only at a later append or at close.
    bool append(const std::int16_t* samples, int frames, std::string& reason);
    // Writes what is held back, then the final sizes into the header.
    bool close(std::string& reason);

    bool isRf64() const { return rf64_; }

private:
    bool switchToRf64(std::string& reason);
    bool flush(std::string& reason);
    std::vector<unsigned char> header() const;

    std::uint64_t plainDataLimit_;
    int fd_ = -1;
    bool rf64_ = false;
    std::uint64_t dataBytes_ = 0;  // taken so far, the held-back bytes included
    std::vector<unsigned char> bytes_;  // held back, in file byte order
};

}  // namespace varn::headless
