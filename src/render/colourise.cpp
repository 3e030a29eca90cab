#include "render/colourise.hpp"

#include <cmath>
#include <cstdint>

#include "scene/materials.hpp"
#include "sim/lab.hpp"

namespace varn {

namespace {

constexpr std::uint32_t packPixel(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red * 65536u + green * 256u + blue;
}

// Material colours are stored 0x00BBGGRR; the pixel wants red on top.
constexpr std::uint32_t wallPixel(MaterialId material) {
    const std::uint32_t colour = materialRow(material).colour;
    return packPixel(colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu);
}

std::uint32_t airPixel(const PressureField& p, int x, int y) {
    const int i = cellIndex(x, y);
    double s = std::fabs(p[i]);
    // The outermost ring has no full neighbourhood, so it shows its own magnitude.
    if (x >= 1 && x <= kGridWidth - 2 && y >= 1 && y <= kGridHeight - 2) {
        s = 0.48 * std::fabs(p[i]) + 0.13 * std::fabs(p[i - 1]) + 0.13 * std::fabs(p[i + 1]) +
            0.13 * std::fabs(p[i - kGridWidth]) + 0.13 * std::fabs(p[i + kGridWidth]);
    }
    // Dimmer towards the bottom: the row factor falls from 1 on row 0 to 0.18 on row 115.
    double h = ((1.0 - static_cast<double>(y) / 115.0) * 0.82 + 0.18) * (s * 1.18);
    h = clamp(h, 0.0, 1.0);
    const double a = std::pow(h, 0.78);

    int red = static_cast<int>((1.0 - std::pow(1.0 - a, 1.5)) * 230.0 + 34.0);
    if (red > 255) red = 255;
    const int green = static_cast<int>(std::pow(a, 0.9) * 220.0 + 20.0);
    const int blue = static_cast<int>(a * 235.0 + 10.0);
    return packPixel(static_cast<std::uint32_t>(red), static_cast<std::uint32_t>(green),
                     static_cast<std::uint32_t>(blue));
}

}  // namespace

void colouriseField(Lab& lab) {
    const PressureField& p = lab.field.current;
    for (int y = 0; y < kGridHeight; ++y) {
        for (int x = 0; x < kGridWidth; ++x) {
            const int i = cellIndex(x, y);
            const WallCell& cell = lab.grid[i];
            lab.pixels[i] = cell.isWall ? wallPixel(cell.material) : airPixel(p, x, y);
        }
    }
}

}  // namespace varn
