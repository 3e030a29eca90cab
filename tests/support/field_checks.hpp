#pragma once
// The pressure field as tests compare it: bit for bit, and at rest.

#include <algorithm>
#include <cstring>

#include "sim/field_buffers.hpp"

namespace varn::testing {

// Every bit alike: == would let -0.0 pass for 0.0.
inline bool sameBits(const PressureField& a, const PressureField& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// The two buffers the next step reads.
inline bool sameField(const FieldBuffers& a, const FieldBuffers& b) {
    return sameBits(a.current, b.current) && sameBits(a.previous, b.previous);
}

inline bool atRest(const PressureField& field) {
    return std::all_of(field.begin(), field.end(), [](double v) { return v == 0.0; });
}

inline bool atRest(const FieldBuffers& field) {
    return atRest(field.previous) && atRest(field.current) && atRest(field.next);
}

}  // namespace varn::testing
