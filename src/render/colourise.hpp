#pragma once
// Turns the wall grid and the current pressure field into the field's picture.

#include <cstdint>
#include <vector>

#include "scene/grid_stamp.hpp"
#include "scene/shared.hpp"

namespace varn {

struct Lab;

// 0x00RRGGBB per cell: the byte order of QImage::Format_RGB32 and of a 32-bit
// top-down bitmap, so the view draws it without conversion.
using PixelBuffer = std::vector<std::uint32_t>;

// Every wall cell and the pixel of its material, kept while the walls stay.
struct WallPixels {
    GridStamp stamp;
    std::vector<int> index;
    std::vector<std::uint32_t> pixel;
};

struct FieldPicture {
    PixelBuffer pixels = PixelBuffer(kCellCount, 0u);
    WallPixels walls;
};

// All black, as before the first tick; keeps the storage.
void resetPicture(FieldPicture& picture);

void colouriseField(const Lab& lab, FieldPicture& picture);

}  // namespace varn
