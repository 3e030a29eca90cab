#pragma once
// The three pressure arrays and the pixel buffer that is reset with them.

#include <cstdint>
#include <utility>
#include <vector>

#include "scene/shared.hpp"

namespace varn {

using PressureField = std::vector<double>;  // kCellCount values, indexed like the WallGrid

// 0x00RRGGBB per cell: the byte order of QImage::Format_RGB32 and of a 32-bit
// top-down bitmap, so the view draws it without conversion.
using PixelBuffer = std::vector<std::uint32_t>;

struct FieldBuffers {
    PressureField previous = PressureField(kCellCount, 0.0);
    PressureField current = PressureField(kCellCount, 0.0);
    PressureField next = PressureField(kCellCount, 0.0);

    // previous <- current <- next <- previous; only the storage handles move.
    void rotate() {
        std::swap(previous, current);
        std::swap(current, next);
    }
};

void resetBuffers(FieldBuffers& field, PixelBuffer& pixels);

}  // namespace varn
