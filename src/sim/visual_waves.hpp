#pragma once
// The visible-waves view's drive: every source pushes the field at a visual
// frequency that the grid and the 1/30 s step can show as rings, in place of
// its real pitch.
//
// At 30 steps a second a source's real pitch (60..1600 Hz) folds to 0..15 Hz,
// so the drawn wavelength has nothing to do with what is heard. Instead the
// pitch picks a wavelength on the grid, log-linearly (each octave shortens it
// by the same factor, as the ear hears octaves as equal steps):
//
//   t = ln(f / 60 Hz) / ln(1600 Hz / 60 Hz), clamped to [0, 1]
//   wavelength = 40 cells · (6 / 40)^t       (60 Hz → 40 cells, 1600 Hz → 6 cells)
//   visual frequency = wave speed / wavelength
//
// 40 cells keeps about five crests across the 192-cell field; 6 cells is the
// shortest wave the five-point stencil still carries without its crests
// lagging visibly (below ~5 cells it smears them). The wave speed is the one
// the stencil really has, √k / dt cells a second (≈ 13.9 at the default
// atmosphere), so the wavelength stays put when the atmosphere changes; the
// visual frequency then lies between ≈ 0.35 and ≈ 2.4 Hz, far under the
// 15 Hz the step can show at all.

namespace varn {

struct Atmosphere;

// How advanceField drives the sources.
enum class SourceDrive {
    Tone,    // the tone table at a speed following the source's pitch
    Visual,  // a sine at visualFrequency(pitch, ...)
};

inline constexpr double kVisualLowestPitch = 60.0;
inline constexpr double kVisualHighestPitch = 1600.0;
inline constexpr double kVisualLongestWavelength = 40.0;  // cells
inline constexpr double kVisualShortestWavelength = 6.0;  // cells

// The wavelength in cells the view draws for a source of `frequency` Hz.
double visualWavelength(double frequency);

// The speed in cells per second at which the step carries a wave under `air`.
double fieldWaveSpeed(const Atmosphere& air, double dt);

// The frequency in Hz at which the view drives a source of `frequency` Hz.
double visualFrequency(double frequency, double waveSpeed);

}  // namespace varn
