#include "render/colourise.hpp"

#include <cmath>
#include <cstdint>

// SSE2 is part of every x86-64 processor; the build targets nothing older.
#include <emmintrin.h>

#include "render/colour_ramp.hpp"
#include "scene/materials.hpp"
#include "sim/lab.hpp"

namespace varn {

namespace {

// Every wall cell and its pixel, from the grid as it is now. Runs only when
// the walls have changed.
void refreshWallPixels(WallPixels& walls, const WallGrid& grid) {
    if (!needsRebuild(walls.stamp, grid)) return;
    walls.index.clear();
    walls.pixel.clear();
    for (int i = 0; i < kCellCount; ++i) {
        if (!grid[i].isWall) continue;
        walls.index.push_back(i);
        walls.pixel.push_back(materialRow(grid[i].material).colour);
    }
}

// Dimmer towards the bottom: the row factor falls from 1 on row 0 to 0.18 on
// row 115 (the divisor is 115, not 116).
double rowShade(int y) { return (1.0 - static_cast<double>(y) / 115.0) * 0.82 + 0.18; }

double level(double s, double shade) { return clamp(shade * (s * 1.18), 0.0, 1.0); }

// Two interior cells at a time, with the scalar operations in the scalar
// order. |v| clears the sign bit; clamp(h, 0, 1) becomes min(1, h) then
// max(0, ·), which pass a NaN through unchanged as clamp does.
void interiorLevels(const double* p, int row, double shade, double* out) {
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d centre = _mm_set1_pd(0.48);
    const __m128d side = _mm_set1_pd(0.13);
    const __m128d gain = _mm_set1_pd(1.18);
    const __m128d vShade = _mm_set1_pd(shade);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d zero = _mm_set1_pd(0.0);
    static_assert((kGridWidth - 2) % 2 == 0);
    for (int x = 1; x <= kGridWidth - 2; x += 2) {
        const int i = row + x;
        auto term = [&](__m128d weight, int at) {
            return _mm_mul_pd(weight, _mm_and_pd(magnitude, _mm_loadu_pd(p + at)));
        };
        __m128d s = _mm_add_pd(term(centre, i), term(side, i - 1));
        s = _mm_add_pd(s, term(side, i + 1));
        s = _mm_add_pd(s, term(side, i - kGridWidth));
        s = _mm_add_pd(s, term(side, i + kGridWidth));
        const __m128d h = _mm_mul_pd(vShade, _mm_mul_pd(s, gain));
        _mm_storeu_pd(out + x, _mm_max_pd(zero, _mm_min_pd(one, h)));
    }
}

// The shaded, clamped level of every cell of row y, as if all were air.
// Interior cells average their magnitude with the four around them; the
// outermost ring has no full neighbourhood and shows its own magnitude.
void rowLevels(const double* p, int y, double* out) {
    const double shade = rowShade(y);
    const int row = cellIndex(0, y);
    if (y == 0 || y == kGridHeight - 1) {
        for (int x = 0; x < kGridWidth; ++x) out[x] = level(std::fabs(p[row + x]), shade);
        return;
    }
    out[0] = level(std::fabs(p[row]), shade);
    interiorLevels(p, row, shade, out);
    out[kGridWidth - 1] = level(std::fabs(p[row + kGridWidth - 1]), shade);
}

}  // namespace

void resetPicture(FieldPicture& picture) { picture.pixels.assign(kCellCount, 0u); }

void colouriseField(const Lab& lab, FieldPicture& picture) {
    const ColourRamp& ramp = colourRamp();
    // Below the first breakpoint no channel has left its silent value.
    const double firstStep = ramp.breakpoint[0];
    const std::uint32_t silent = ramp.pixel[0];
    const double* p = lab.field.current.data();
    std::uint32_t* pixels = picture.pixels.data();

    double levels[kGridWidth];
    for (int y = 0; y < kGridHeight; ++y) {
        rowLevels(p, y, levels);
        std::uint32_t* out = pixels + cellIndex(0, y);
        for (int x = 0; x < kGridWidth; ++x) {
            const double h = levels[x];
            if (h < firstStep) {
                out[x] = silent;
            } else if (h <= 1.0) {
                out[x] = rampPixel(ramp, h);
            } else {
                out[x] = rampFormulaPixel(h);  // NaN: whatever the formula makes of it
            }
        }
    }

    // The walls were coloured as air above; their own colour goes on top.
    refreshWallPixels(picture.walls, lab.scene.grid);
    const WallPixels& walls = picture.walls;
    for (std::size_t w = 0; w < walls.index.size(); ++w) pixels[walls.index[w]] = walls.pixel[w];
}

}  // namespace varn
