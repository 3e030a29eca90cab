#pragma once
// The three file formats the headless driver writes. Each returns false and a
// short reason when the file cannot be written.

#include <cstdint>
#include <string>

#include "render/colourise.hpp"
#include "sim/field_buffers.hpp"

typedef struct sf_private_tag SNDFILE;

namespace varn::headless {

// The pixel buffer as a 192 x 116 RGB PNG.
bool writeImagePng(const PixelBuffer& pixels, const std::string& path, std::string& reason);

// The pressure field as 22272 little-endian float64 values in cell index order.
bool writeFieldF64(const PressureField& field, const std::string& path, std::string& reason);

// 16-bit stereo 48 kHz WAV, written block by block as the mixer renders.
class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    bool open(const std::string& path, std::string& reason);
    bool isOpen() const { return file_ != nullptr; }
    // `samples` holds 2 * frames interleaved values, left first.
    bool append(const std::int16_t* samples, int frames, std::string& reason);
    bool close(std::string& reason);

private:
    SNDFILE* file_ = nullptr;
};

}  // namespace varn::headless
