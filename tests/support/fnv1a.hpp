#pragma once
// A 64-bit FNV-1a hash of raw bytes: what the determinism pins and the soak
// runs compare, so that one changed bit anywhere shows.

#include <cstddef>
#include <cstdint>

namespace varn::testing {

struct Fnv1a {
    std::uint64_t h = 14695981039346656037ull;
    void add(const void* data, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
};

}  // namespace varn::testing
