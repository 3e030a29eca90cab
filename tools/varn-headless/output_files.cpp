#include "output_files.hpp"

#include <sndfile.h>

#include <QImage>
#include <QString>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "audio/audio_engine.hpp"

namespace varn::headless {

bool writeImagePng(const PixelBuffer& pixels, const std::string& path, std::string& reason) {
    // The buffer already has Format_RGB32's layout; the view is converted to
    // plain 24-bit RGB so the PNG carries no alpha channel.
    const QImage view(reinterpret_cast<const uchar*>(pixels.data()), kGridWidth, kGridHeight,
                      kGridWidth * 4, QImage::Format_RGB32);
    const QImage rgb = view.convertToFormat(QImage::Format_RGB888);
    if (!rgb.save(QString::fromStdString(path), "PNG")) {
        reason = "the PNG writer failed";
        return false;
    }
    return true;
}

bool writeFieldF64(const PressureField& field, const std::string& path, std::string& reason) {
    std::vector<unsigned char> bytes;
    bytes.reserve(field.size() * 8);
    for (double value : field) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        reason = std::strerror(errno);
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        reason = "write error";
        return false;
    }
    return true;
}

WavWriter::~WavWriter() {
    if (file_ != nullptr) sf_close(file_);
}

bool WavWriter::open(const std::string& path, std::string& reason) {
    SF_INFO info{};
    info.samplerate = kStreamSampleRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        reason = sf_strerror(nullptr);
        return false;
    }
    return true;
}

bool WavWriter::append(const std::int16_t* samples, int frames, std::string& reason) {
    if (sf_writef_short(file_, samples, frames) != frames) {
        reason = sf_strerror(file_);
        return false;
    }
    return true;
}

bool WavWriter::close(std::string& reason) {
    const int status = sf_close(file_);
    file_ = nullptr;
    if (status != 0) {
        reason = sf_error_number(status);
        return false;
    }
    return true;
}

}  // namespace varn::headless
