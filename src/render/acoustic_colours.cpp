#include "render/acoustic_colours.hpp"

#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>

namespace varn {

namespace {

struct Anchor {
    double at;
    int red, green, blue;
};

// Black through violet, red and orange to a pale yellow: the brightness
// rises along the whole ramp and the hue turns with it, so a level reads
// from the colour alone, on any screen and in grey.
constexpr Anchor kLevelAnchors[] = {
    {0.0, 0, 0, 0},       {0.1, 22, 11, 57},    {0.2, 66, 10, 104},  {0.3, 106, 23, 110},
    {0.4, 147, 38, 103},  {0.5, 188, 55, 84},   {0.6, 221, 81, 58},  {0.7, 243, 120, 25},
    {0.8, 252, 165, 10},  {0.9, 246, 215, 70},  {1.0, 252, 255, 164},
};

// Pressure above the ambient: black through deep red and orange to a warm
// white. Below it the same ramp with red and blue exchanged.
constexpr Anchor kWarmAnchors[] = {
    {0.0, 0, 0, 0}, {0.25, 80, 8, 0}, {0.5, 190, 50, 0}, {0.75, 250, 140, 20}, {1.0, 255, 235, 170},
};

// Steps of the ramps' tables: finer than the 8-bit channels over every
// stretch of either ramp, so the table looks like the interpolation.
constexpr int kSteps = 1024;

using RampTable = std::array<std::uint32_t, kSteps + 1>;

constexpr int roundChannel(double v) { return static_cast<int>(v + 0.5); }

constexpr int lumaOf(std::uint32_t c) {
    return 2126 * static_cast<int>(c >> 16) + 7152 * static_cast<int>((c >> 8) & 0xFFu) +
           722 * static_cast<int>(c & 0xFFu);
}

template <std::size_t N>
constexpr RampTable buildTable(const Anchor (&anchors)[N]) {
    RampTable table{};
    std::size_t segment = 0;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        while (segment + 2 < N && t > anchors[segment + 1].at) ++segment;
        const Anchor& a = anchors[segment];
        const Anchor& b = anchors[segment + 1];
        const double f = (t - a.at) / (b.at - a.at);
        const int red = roundChannel(a.red + (b.red - a.red) * f);
        const int green = roundChannel(a.green + (b.green - a.green) * f);
        const int blue = roundChannel(a.blue + (b.blue - a.blue) * f);
        const std::uint32_t colour = static_cast<std::uint32_t>(red) << 16 |
                                     static_cast<std::uint32_t>(green) << 8 |
                                     static_cast<std::uint32_t>(blue);
        // Where one channel falls while the others rise, rounding can make a
        // step a shade darker than the one below it; that step keeps the
        // colour below, so a louder cell never looks quieter.
        const std::uint32_t below = i > 0 ? table[static_cast<std::size_t>(i - 1)] : 0u;
        table[static_cast<std::size_t>(i)] = lumaOf(colour) < lumaOf(below) ? below : colour;
    }
    return table;
}

constexpr std::uint32_t swapRedBlue(std::uint32_t c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

constexpr RampTable swapped(const RampTable& warm) {
    RampTable cool{};
    for (std::size_t i = 0; i < warm.size(); ++i) cool[i] = swapRedBlue(warm[i]);
    return cool;
}

constexpr RampTable kLevelTable = buildTable(kLevelAnchors);
constexpr RampTable kWarmTable = buildTable(kWarmAnchors);
constexpr RampTable kCoolTable = swapped(kWarmTable);

static_assert(kLevelTable[0] == 0u && kWarmTable[0] == 0u && kCoolTable[0] == 0u);

constexpr double kSpanDb = kLevelCeilingDb - kLevelFloorDb;

// The table step of a level: 0 at or below the floor and for NaN, kSteps at
// or above the ceiling, truncated between.
int stepOf(double db) {
    const double h = (db - kLevelFloorDb) / kSpanDb;
    if (!(h > 0.0)) return 0;
    if (h >= 1.0) return kSteps;
    return static_cast<int>(h * kSteps);
}

}  // namespace

double pressureLevelDb(double pressurePa) {
    return 20.0 * std::log10(std::fabs(pressurePa) / kReferencePressurePa);
}

std::uint32_t levelColour(double db) { return kLevelTable[static_cast<std::size_t>(stepOf(db))]; }

std::uint32_t pressureColour(double db, bool negative) {
    const RampTable& table = negative ? kCoolTable : kWarmTable;
    return table[static_cast<std::size_t>(stepOf(db))];
}

void colouriseLevels(const std::vector<double>& levelsDb, const WallGrid& grid,
                     FieldPicture& picture) {
    assert(levelsDb.size() == static_cast<std::size_t>(kCellCount));
    const double* db = levelsDb.data();
    std::uint32_t* pixels = picture.pixels.data();
    for (int i = 0; i < kCellCount; ++i) pixels[i] = kLevelTable[static_cast<std::size_t>(stepOf(db[i]))];
    drawWalls(grid, picture);
}

void colourisePressure(const std::vector<double>& pressurePa, const WallGrid& grid,
                       FieldPicture& picture) {
    assert(pressurePa.size() == static_cast<std::size_t>(kCellCount));
    // Below the floor's pressure a cell is black whatever its sign, and most
    // of a quiet field is: no logarithm for those.
    const double floorPa = kReferencePressurePa * std::pow(10.0, kLevelFloorDb / 20.0);
    const double* p = pressurePa.data();
    std::uint32_t* pixels = picture.pixels.data();
    for (int i = 0; i < kCellCount; ++i) {
        const double magnitude = std::fabs(p[i]);
        if (!(magnitude > floorPa)) {
            pixels[i] = 0u;
            continue;
        }
        const RampTable& table = p[i] < 0.0 ? kCoolTable : kWarmTable;
        pixels[i] = table[static_cast<std::size_t>(stepOf(pressureLevelDb(magnitude)))];
    }
    drawWalls(grid, picture);
}

ColourBar levelColourBar() { return ColourBar{"Level (dB SPL)", kLevelFloorDb, kLevelCeilingDb, ColourBarRamp::Level}; }

ColourBar pressureColourBar() {
    return ColourBar{"Pressure (dB SPL, signed)", kLevelFloorDb, kLevelCeilingDb, ColourBarRamp::Pressure};
}

}  // namespace varn
