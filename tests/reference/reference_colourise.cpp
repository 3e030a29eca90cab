// The colouriser as first written: three pow per air cell, the row factor and
// the wall colour worked out again for every cell.

#include <cmath>
#include <cstdint>

#include "reference/reference.hpp"
#include "scene/materials.hpp"
#include "sim/lab.hpp"
#include "base/clamp.hpp"

namespace varn::reference {

namespace {

// Adds rather than ORs the channels, so each argument must be at most 255 or it carries into the
// channel above. (34, 20, 10) packs to 0x22140A.
constexpr std::uint32_t packPixel(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red * 65536u + green * 256u + blue;
}

constexpr std::uint32_t wallPixel(MaterialId material) {
    const std::uint32_t colour = materialRow(material).colour;
    return packPixel((colour >> 16) & 0xFFu, (colour >> 8) & 0xFFu, colour & 0xFFu);
}

std::uint32_t airPixel(const PressureField& p, int x, int y) {
    const int i = cellIndex(x, y);
    double s = std::fabs(p[i]);
    // The weights sum to 1.0 (0.48 + 4 * 0.13), so smoothing leaves a uniform level as it was.
    // Cells on the outer ring lack a neighbour on some side and keep their own level.
    if (x >= 1 && x <= kGridWidth - 2 && y >= 1 && y <= kGridHeight - 2) {
        s = 0.48 * std::fabs(p[i]) + 0.13 * std::fabs(p[i - 1]) + 0.13 * std::fabs(p[i + 1]) +
            0.13 * std::fabs(p[i - kGridWidth]) + 0.13 * std::fabs(p[i + kGridWidth]);
    }
    // Shading falls with the row, from a factor of 1.0 at y = 0 to 0.18 at y = 115.
    double h = ((1.0 - static_cast<double>(y) / 115.0) * 0.82 + 0.18) * (s * 1.18);
    h = clamp(h, 0.0, 1.0);
    return rampPixel(h);
}

}  // namespace

// Expects h in 0..1, since a larger h would give pow a negative base. h = 0 yields (34, 20, 10)
// and h = 1 yields (255, 240, 245).
std::uint32_t rampPixel(double h) {
    const double a = std::pow(h, 0.78);
    int red = static_cast<int>((1.0 - std::pow(1.0 - a, 1.5)) * 230.0 + 34.0);
    // At h = 1 the red formula reaches 264, which would spill past its eight bits when packed.
    if (red > 255) red = 255;
    const int green = static_cast<int>(std::pow(a, 0.9) * 220.0 + 20.0);
    const int blue = static_cast<int>(a * 235.0 + 10.0);
    return packPixel(static_cast<std::uint32_t>(red), static_cast<std::uint32_t>(green),
                     static_cast<std::uint32_t>(blue));
}

void colouriseField(const Lab& lab, PixelBuffer& pixels) {
    pixels.resize(kCellCount);
    const PressureField& p = lab.field.current;
    for (int y = 0; y < kGridHeight; ++y) {
        for (int x = 0; x < kGridWidth; ++x) {
            const int i = cellIndex(x, y);
            const WallCell& cell = lab.scene.grid[i];
            pixels[i] = cell.isWall ? wallPixel(cell.material) : airPixel(p, x, y);
        }
    }
}

}  // namespace varn::reference
