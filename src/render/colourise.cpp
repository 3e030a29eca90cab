#include "render/colourise.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "render/colour_ramp.hpp"
#include "scene/materials.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"
#include "base/clamp.hpp"
#include "base/simd_level.hpp"

// SSE2 is part of every x86-64 target; elsewhere only the plain loops are built.
#if VARN_X86_VECTORS
#include <emmintrin.h>
#endif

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

// The interior cells of a row: the magnitude averaged with the four around it.
void interiorLevelsPlain(const double* p, int row, double shade, double* out) {
    for (int x = 1; x <= kGridWidth - 2; ++x) {
        const int i = row + x;
        double s = 0.48 * std::fabs(p[i]) + 0.13 * std::fabs(p[i - 1]);
        s = s + 0.13 * std::fabs(p[i + 1]);
        s = s + 0.13 * std::fabs(p[i - kGridWidth]);
        s = s + 0.13 * std::fabs(p[i + kGridWidth]);
        out[x] = level(s, shade);
    }
}

#if VARN_X86_VECTORS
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

#endif  // VARN_X86_VECTORS

// The shaded, clamped level of every cell of row y, as if all were air.
// Interior cells average their magnitude with the four around them; the
// outermost ring has no full neighbourhood and shows its own magnitude.
void rowLevels(const double* p, int y, double* out, SimdLevel simd) {
    const double shade = rowShade(y);
    const int row = cellIndex(0, y);
    if (y == 0 || y == kGridHeight - 1) {
        for (int x = 0; x < kGridWidth; ++x) out[x] = level(std::fabs(p[row + x]), shade);
        return;
    }
    out[0] = level(std::fabs(p[row]), shade);
#if VARN_X86_VECTORS
    if (simd != SimdLevel::Plain) {
        interiorLevels(p, row, shade, out);
    } else {
        interiorLevelsPlain(p, row, shade, out);
    }
#else
    (void)simd;
    interiorLevelsPlain(p, row, shade, out);
#endif
    out[kGridWidth - 1] = level(std::fabs(p[row + kGridWidth - 1]), shade);
}

}  // namespace

void drawWalls(const WallGrid& grid, FieldPicture& picture) {
    refreshWallPixels(picture.walls, grid);
    const WallPixels& walls = picture.walls;
    std::uint32_t* pixels = picture.pixels.data();
    for (std::size_t w = 0; w < walls.index.size(); ++w) pixels[walls.index[w]] = walls.pixel[w];
}

void resetPicture(FieldPicture& picture) {
    picture.pixels.assign(kCellCount, 0u);
    picture.exposure = WaveExposure{};
}

void colouriseField(const Lab& lab, FieldPicture& picture) {
    const ColourRamp& ramp = colourRamp();
    // Below the first breakpoint no channel has left its silent value.
    const double firstStep = ramp.breakpoint[0];
    const std::uint32_t silent = ramp.pixel[0];
    const double* p = lab.field.current.data();
    std::uint32_t* pixels = picture.pixels.data();

    const SimdLevel simd = activeSimdLevel();
    double levels[kGridWidth];
    for (int y = 0; y < kGridHeight; ++y) {
        rowLevels(p, y, levels, simd);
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
    drawWalls(lab.scene.grid, picture);
}

namespace {

// The ramp's pixel with red and blue exchanged: the same steps of brightness
// in a cool hue, for pressure below the ambient.
std::uint32_t coolPixel(std::uint32_t warm) {
    return ((warm & 0xFFu) << 16) | (warm & 0xFF00u) | ((warm >> 16) & 0xFFu);
}

// About a second: slow enough that a crest passing the loudest cells does not
// make the whole picture breathe, quick enough to follow a source added or
// removed.
constexpr double kExposureSeconds = 1.0;

// The view's pixels by exposed, signed level: entry kWaveSteps + i is the
// pixel of level i / kWaveSteps, for i in -kWaveSteps..kWaveSteps. A lit
// field is coloured cell by cell with no branch and no search of the ramp:
// 1024 steps a sign are finer than the ramp's 8-bit channels over most of
// its length, and the table stays a few kilobytes beside the field.
constexpr int kWaveSteps = 1024;

struct WaveTable {
    std::array<std::uint32_t, 2 * kWaveSteps + 1> pixel{};
};

WaveTable buildWaveTable() {
    const ColourRamp& ramp = colourRamp();
    WaveTable table;
    for (int i = -kWaveSteps; i <= kWaveSteps; ++i) {
        const double h = static_cast<double>(i < 0 ? -i : i) / kWaveSteps;
        std::uint32_t pixel = ramp.pixel[0];
        if (h >= ramp.breakpoint[0]) {
            pixel = rampPixel(ramp, h);
            if (i < 0) pixel = coolPixel(pixel);
        }
        table.pixel[static_cast<std::size_t>(i + kWaveSteps)] = pixel;
    }
    return table;
}

const WaveTable& waveTable() {
    static const WaveTable table = buildWaveTable();
    return table;
}

// What a picture of the waves needs of the field besides its pixels: the sum
// of the squares of the cells a wave has reached, and their count.
struct WaveSums {
    double power;
    double reached;
};

// Every cell's pixel: its level truncated towards zero into the table
// (clamped first, so a crest past the top of the ramp takes its last step; a
// NaN takes the bottom one). The sums are taken as the vector path takes
// them, in two lanes, the even cells' and the odd cells', added at the end.
WaveSums wavePixelsPlain(const double* p, double gain, std::uint32_t* pixels) {
    const std::uint32_t* table = waveTable().pixel.data() + kWaveSteps;
    const double scale = gain * kWaveSteps;
    const double top = kWaveSteps;
    const double bottom = -static_cast<double>(kWaveSteps);
    double power[2] = {0.0, 0.0};
    double reached[2] = {0.0, 0.0};
    static_assert(kCellCount % 2 == 0);
    for (int i = 0; i < kCellCount; i += 2) {
        for (int lane = 0; lane < 2; ++lane) {
            const double v = p[i + lane];
            const bool inReach = std::fabs(v) > kWaveReachLevel;
            power[lane] = power[lane] + (inReach ? v * v : 0.0);
            reached[lane] = reached[lane] + (inReach ? 1.0 : 0.0);
            double level = v * scale;
            level = level > bottom ? level : bottom;
            level = level < top ? level : top;
            pixels[i + lane] = table[static_cast<int>(level)];
        }
    }
    return {power[0] + power[1], reached[0] + reached[1]};
}

#if VARN_X86_VECTORS
// As wavePixelsPlain, two cells at a time.
WaveSums wavePixelsSse2(const double* p, double gain, std::uint32_t* pixels) {
    const std::uint32_t* table = waveTable().pixel.data() + kWaveSteps;
    const __m128d scale = _mm_set1_pd(gain * kWaveSteps);
    const __m128d top = _mm_set1_pd(static_cast<double>(kWaveSteps));
    const __m128d bottom = _mm_set1_pd(-static_cast<double>(kWaveSteps));
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d reach = _mm_set1_pd(kWaveReachLevel);
    const __m128d one = _mm_set1_pd(1.0);
    __m128d power = _mm_setzero_pd();
    __m128d reached = _mm_setzero_pd();
    static_assert(kCellCount % 2 == 0);
    for (int i = 0; i < kCellCount; i += 2) {
        const __m128d v = _mm_loadu_pd(p + i);
        const __m128d inReach = _mm_cmpgt_pd(_mm_and_pd(magnitude, v), reach);
        power = _mm_add_pd(power, _mm_and_pd(inReach, _mm_mul_pd(v, v)));
        reached = _mm_add_pd(reached, _mm_and_pd(inReach, one));
        const __m128d level = _mm_min_pd(_mm_max_pd(_mm_mul_pd(v, scale), bottom), top);
        const __m128i step = _mm_cvttpd_epi32(level);
        pixels[i] = table[_mm_cvtsi128_si32(step)];
        pixels[i + 1] = table[_mm_cvtsi128_si32(_mm_srli_si128(step, 4))];
    }
    double lanes[2];
    _mm_storeu_pd(lanes, power);
    const double sumOfSquares = lanes[0] + lanes[1];
    _mm_storeu_pd(lanes, reached);
    return {sumOfSquares, lanes[0] + lanes[1]};
}
#endif  // VARN_X86_VECTORS

}  // namespace

// Signed, in two hues: a crest warm, a trough cool. The spacing of like
// colours is then the wavelength, and the rings read as waves moving out. On
// the magnitude, as the ordinary picture shows it, every wavelength would be
// two equal bright bands and one would count twice the rings there are.
// Neither the five-point smoothing nor the row shading of the ordinary
// picture: the stencil already carries no wave shorter than the view's six
// cells, and one exposure for the whole field needs every row shown alike.
//
// The exposure puts the field's level at kWaveExposureTarget on the ramp.
// The level is the RMS over the cells a wave has reached, so it does not sink
// while the rings are still spreading into a quiet field; it is smoothed over
// about a second and taken from the field of the picture before, so that one
// pass over the field both measures and colours. The floor keeps rounding
// noise, and a field dying away after its last source is gone, from being
// blown up to full brightness.
void colouriseWaves(const Lab& lab, FieldPicture& picture, bool fieldStepped) {
    const double* p = lab.field.current.data();
    std::uint32_t* pixels = picture.pixels.data();

    WaveExposure& exposure = picture.exposure;
    const double gain = kWaveExposureTarget / std::max(exposure.level, kWaveExposureFloor);

#if VARN_X86_VECTORS
    const WaveSums sums = activeSimdLevel() == SimdLevel::Plain ? wavePixelsPlain(p, gain, pixels)
                                                                : wavePixelsSse2(p, gain, pixels);
#else
    const WaveSums sums = wavePixelsPlain(p, gain, pixels);
#endif
    const double sumOfSquares = sums.power;
    const double count = sums.reached;

    const double level = count > 0.0 ? std::sqrt(sumOfSquares / count) : 0.0;
    if (!fieldStepped) {
        // A field held still: the exposure waits for it.
    } else if (exposure.level == 0.0) {
        // The first picture of the view, or a field at rest so far: no history to smooth.
        exposure.level = level;
    } else {
        const double follow = 1.0 - std::exp(-kTickDt / kExposureSeconds);
        exposure.level += follow * (level - exposure.level);
    }

    drawWalls(lab.scene.grid, picture);
}

}  // namespace varn
