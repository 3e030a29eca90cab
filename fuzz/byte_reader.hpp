#pragma once
// Reads a fuzzer's input as a stream of small decisions. Past the end every
// read returns zero, so any input, however short, is a whole run.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varn::fuzz {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }

    // A whole number in [lo, hi], both inclusive.
    int intIn(int lo, int hi) {
        const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
        return static_cast<int>(lo + static_cast<std::int64_t>(u32() % span));
    }

    // Any finite double the bytes spell; a non-finite pattern reads as 0.
    double finiteDouble() {
        std::uint64_t bits = (static_cast<std::uint64_t>(u32()) << 32) | u32();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v - v == 0.0 ? v : 0.0;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace varn::fuzz
