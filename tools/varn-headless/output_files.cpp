#include "output_files.hpp"

#include <unistd.h>

#include <png.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/audio_engine.hpp"
#include "scene/scene_file.hpp"

namespace varn::headless {

namespace {

constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * 2;
constexpr std::size_t kPlainHeaderBytes = 44;
// RF64 adds a 36-byte ds64 chunk between "WAVE" and "fmt ".
constexpr std::size_t kRf64HeaderBytes = 80;
// The samples are held back until this much is waiting, then written at once.
constexpr std::size_t kWavWriteBytes = std::size_t{256} << 10;

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(value >> (8 * b)));
}

void put64(std::vector<unsigned char>& out, std::uint64_t value) {
    for (int b = 0; b < 8; ++b) out.push_back(static_cast<unsigned char>(value >> (8 * b)));
}

void putTag(std::vector<unsigned char>& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(tag[i]));
}

bool writeAllAt(int fd, const void* data, std::size_t size, off_t offset, std::string& reason) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = pwrite(fd, bytes, size, offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

bool readAllAt(int fd, void* data, std::size_t size, off_t offset, std::string& reason) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t got = pread(fd, bytes, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            reason = got < 0 ? std::strerror(errno) : "the file ended early";
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// libpng reports a fault by calling back and never returning, so the
// encoder below holds nothing that needs a destructor across its setjmp.
struct PngEncoding {
    std::vector<unsigned char>* bytes;
    char message[160];
    bool outOfMemory;
};

void onPngError(png_structp png, png_const_charp message) {
    auto* encoding = static_cast<PngEncoding*>(png_get_error_ptr(png));
    std::snprintf(encoding->message, sizeof encoding->message, "%s", message);
    png_longjmp(png, 1);
}

// Its warnings are about optional chunks this file never holds; the
// program's own messages are the only ones on standard error.
void onPngWarning(png_structp, png_const_charp) {}

void appendPngBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* encoding = static_cast<PngEncoding*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        encoding->bytes->insert(encoding->bytes->end(), data, data + size);
    } catch (const std::bad_alloc&) {
        grown = false;
    }
    if (!grown) {
        encoding->outOfMemory = true;
        png_error(png, "out of memory");
    }
}

void flushNothing(png_structp) {}

// 8-bit RGB with no alpha channel, not interlaced, the library's default
// compression and row filters, and a pHYs chunk of 3937 pixels a metre
// (100 dpi): the same bytes the program has always written, so a picture
// kept from an earlier run compares equal as a file.
bool encodePng(const RgbPicture& picture, PngEncoding& encoding) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoding, onPngError, onPngWarning);
    if (png == nullptr) {
        encoding.outOfMemory = true;
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        encoding.outOfMemory = true;
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &encoding, appendPngBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    constexpr png_uint_32 kPixelsPerMetre = 3937;
    png_set_pHYs(png, info, kPixelsPerMetre, kPixelsPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    const std::uint8_t* row = picture.bytes.data();
    for (int y = 0; y < picture.height; ++y, row += picture.stride())
        png_write_row(png, row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

void scalePicture(const PixelBuffer& pixels, int scale, RgbPicture& picture) {
    picture.width = kGridWidth * scale;
    picture.height = kGridHeight * scale;
    picture.bytes.resize(static_cast<std::size_t>(picture.stride()) * picture.height);
    std::uint8_t* out = picture.bytes.data();
    for (int y = 0; y < kGridHeight; ++y) {
        std::uint8_t* const rowStart = out;
        for (int x = 0; x < kGridWidth; ++x) {
            const std::uint32_t pixel = pixels[static_cast<std::size_t>(cellIndex(x, y))];
            for (int k = 0; k < scale; ++k) {
                *out++ = static_cast<std::uint8_t>(pixel >> 16);
                *out++ = static_cast<std::uint8_t>(pixel >> 8);
                *out++ = static_cast<std::uint8_t>(pixel);
            }
        }
        // The cell's remaining pixel rows repeat its first.
        for (int k = 1; k < scale; ++k) out = std::copy(rowStart, rowStart + picture.stride(), out);
    }
}

RgbPicture scaledPicture(const PixelBuffer& pixels, int scale) {
    RgbPicture picture;
    scalePicture(pixels, scale, picture);
    return picture;
}

bool writeImagePng(const RgbPicture& picture, int fd, std::string& reason) {
    // Encoded in memory first, then written through the descriptor, whose
    // every write is checked.
    std::vector<unsigned char> png;
    PngEncoding encoding{&png, {}, false};
    if (!encodePng(picture, encoding)) {
        reason = std::string("the PNG encoder failed: ") +
                 (encoding.outOfMemory ? "out of memory" : encoding.message);
        return false;
    }
    return writeAll(fd, png.data(), png.size(), reason);
}

bool writeFieldF64(const PressureField& field, int fd, std::string& reason) {
    std::vector<unsigned char> bytes;
    bytes.reserve(field.size() * 8);
    for (double value : field) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
    }
    return writeAll(fd, bytes.data(), bytes.size(), reason);
}

bool writeFloatWav(const std::vector<float>& frames, int fd, std::string& reason) {
    // A non-PCM format: an 18-byte fmt chunk and a fact chunk with the frame count.
    constexpr std::uint32_t kFloatFormat = 3;
    constexpr std::uint32_t kRate = 48000;
    const auto frameCount = static_cast<std::uint32_t>(frames.size() / kChannels);
    const std::uint32_t dataBytes = frameCount * kChannels * 4;
    std::vector<unsigned char> out;
    out.reserve(58 + dataBytes);
    putTag(out, "RIFF");
    put32(out, 50 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 18);
    put32(out, kFloatFormat | (kChannels << 16));
    put32(out, kRate);
    put32(out, kRate * kChannels * 4);
    put32(out, (kChannels * 4) | (32u << 16));  // block align, bits per sample
    out.push_back(0);  // no extension
    out.push_back(0);
    putTag(out, "fact");
    put32(out, 4);
    put32(out, frameCount);
    putTag(out, "data");
    put32(out, dataBytes);
    for (std::size_t i = 0; i < std::size_t{frameCount} * kChannels; ++i)
        put32(out, std::bit_cast<std::uint32_t>(frames[i]));
    return writeAll(fd, out.data(), out.size(), reason);
}

bool writeSceneFile(const Scene& scene, const Atmosphere& air, int fd, std::string& reason) {
    Scene saved = scene;
    saved.atmosphere = air;
    const std::string text = sceneFileText(saved);
    return writeAll(fd, text.data(), text.size(), reason);
}

std::vector<unsigned char> WavWriter::header() const {
    std::vector<unsigned char> out;
    if (rf64_) {
        putTag(out, "RF64");
        put32(out, 0xFFFFFFFFu);  // the real sizes are in ds64
        putTag(out, "WAVE");
        putTag(out, "ds64");
        put32(out, 28);
        put64(out, kRf64HeaderBytes - 8 + dataBytes_);
        put64(out, dataBytes_);
        put64(out, dataBytes_ / kBytesPerFrame);
        put32(out, 0);  // no table of other large chunks
    } else {
        putTag(out, "RIFF");
        put32(out, static_cast<std::uint32_t>(kPlainHeaderBytes - 8 + dataBytes_));
        putTag(out, "WAVE");
    }
    putTag(out, "fmt ");
    put32(out, 16);
    put32(out, 1 | (kChannels << 16));  // PCM, channel count
    put32(out, kStreamSampleRate);
    put32(out, kStreamSampleRate * kBytesPerFrame);
    put32(out, kBytesPerFrame | (16 << 16));  // block align, bits per sample
    putTag(out, "data");
    put32(out, rf64_ ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dataBytes_));
    return out;
}

bool WavWriter::open(int fd, std::string& reason) {
    fd_ = fd;
    rf64_ = false;
    dataBytes_ = 0;
    bytes_.clear();
    bytes_.reserve(kWavWriteBytes);
    const std::vector<unsigned char> head = header();
    if (!writeAllAt(fd_, head.data(), head.size(), 0, reason)) {
        fd_ = -1;
        return false;
    }
    return true;
}

bool WavWriter::append(const std::int16_t* samples, int frames, std::string& reason) {
    const std::size_t size = static_cast<std::size_t>(frames) * kBytesPerFrame;
    if (!rf64_ && dataBytes_ + size > plainDataLimit_ && !switchToRf64(reason)) return false;
    if (bytes_.size() + size > kWavWriteBytes && !flush(reason)) return false;
    if constexpr (std::endian::native == std::endian::little) {
        const auto* in = reinterpret_cast<const unsigned char*>(samples);
        bytes_.insert(bytes_.end(), in, in + size);
    } else {
        for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * kChannels; ++i) {
            const auto value = static_cast<std::uint16_t>(samples[i]);
            bytes_.push_back(static_cast<unsigned char>(value));
            bytes_.push_back(static_cast<unsigned char>(value >> 8));
        }
    }
    dataBytes_ += size;
    return true;
}

// Writes the held-back bytes where they belong: they are the last of the
// data taken so far.
bool WavWriter::flush(std::string& reason) {
    if (bytes_.empty()) return true;
    const std::size_t headerBytes = rf64_ ? kRf64HeaderBytes : kPlainHeaderBytes;
    const auto offset = static_cast<off_t>(headerBytes + dataBytes_ - bytes_.size());
    const bool ok = writeAllAt(fd_, bytes_.data(), bytes_.size(), offset, reason);
    bytes_.clear();
    return ok;
}

// The samples move 36 bytes further into the file to make room for the ds64
// chunk, last piece first so nothing is overwritten before it has been read.
// This happens once, after some 6 hours of sound, and costs one read and one
// write of the 4 GiB written so far; reserving the room from the start would
// make every smaller file differ from a plain WAV.
bool WavWriter::switchToRf64(std::string& reason) {
    constexpr std::size_t kShift = kRf64HeaderBytes - kPlainHeaderBytes;
    if (!flush(reason)) return false;
    std::vector<unsigned char> piece(std::size_t{1} << 20);
    std::uint64_t end = dataBytes_;
    while (end > 0) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end));
        const auto from = static_cast<off_t>(kPlainHeaderBytes + end - size);
        if (!readAllAt(fd_, piece.data(), size, from, reason) ||
            !writeAllAt(fd_, piece.data(), size, from + static_cast<off_t>(kShift), reason))
            return false;
        end -= size;
    }
    rf64_ = true;
    const std::vector<unsigned char> head = header();
    return writeAllAt(fd_, head.data(), head.size(), 0, reason);
}

bool WavWriter::close(std::string& reason) {
    const std::vector<unsigned char> head = header();
    const bool ok = flush(reason) && writeAllAt(fd_, head.data(), head.size(), 0, reason);
    fd_ = -1;
    return ok;
}

}  // namespace varn::headless
