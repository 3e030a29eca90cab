#pragma once
// Turns the wall grid and the current pressure field into the field's picture.

#include <cstdint>
#include <vector>

#include "scene/grid_stamp.hpp"
#include "base/grid.hpp"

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

// The visible-waves view's exposure: the field's level, smoothed over about
// a second. Zero until the first picture of the view.
struct WaveExposure {
    double level = 0.0;
};

struct FieldPicture {
    PixelBuffer pixels = PixelBuffer(kCellCount, 0u);
    WallPixels walls;
    WaveExposure exposure;
};

// Every wall cell of `grid` in its material's colour over the picture, from
// picture.walls, which is rebuilt only when the walls have changed.
void drawWalls(const WallGrid& grid, FieldPicture& picture);

// All black, as before the first tick, and the exposure unset; keeps the storage.
void resetPicture(FieldPicture& picture);

void colouriseField(const Lab& lab, FieldPicture& picture);

// The visible-waves view's picture: signed pressure in two hues, scaled by
// the exposure so that the waves fill the colour ramp (see colourise.cpp).
// Updates picture.exposure from this field for the pictures that follow,
// unless `fieldStepped` is false: the exposure follows the field's own time,
// so a picture of a field held still (paused) leaves it where it is.
void colouriseWaves(const Lab& lab, FieldPicture& picture, bool fieldStepped = true);

// Levels of the view's exposure, in field pressure.
// Cells at or below kWaveReachLevel count as not yet reached by a wave.
inline constexpr double kWaveReachLevel = 1.0e-9;
// The exposure never scales a level below this up to the ramp: a field this
// quiet or quieter is shown with the gain of this level.
inline constexpr double kWaveExposureFloor = 1.0e-4;
// Where on the ramp the exposure puts a wave of the smoothed level.
inline constexpr double kWaveExposureTarget = 0.3;

}  // namespace varn
