#pragma once
// The acoustic view's pictures: the sound level of every cell, and the
// instantaneous pressure with its sign, both on one decibel scale so the
// colour bar beside them reads for either.

#include <cstdint>
#include <string>
#include <vector>

#include "render/colourise.hpp"
#include "scene/wall_grid.hpp"

namespace varn {

// The decibel scale both pictures share, in dB SPL (re 20 µPa): black at and
// below the floor, the brightest colour at and above the ceiling.
inline constexpr double kLevelFloorDb = 30.0;
inline constexpr double kLevelCeilingDb = 100.0;
inline constexpr double kReferencePressurePa = 2.0e-5;

// 20 log10(|p| / 20 µPa): -infinity for 0.
double pressureLevelDb(double pressurePa);

// 0x00RRGGBB of the level ramp at `db`: black at or below kLevelFloorDb,
// brighter with every step up to kLevelCeilingDb, clamped above. NaN is black.
std::uint32_t levelColour(double db);

// The pressure display's counterpart: a warm hue for pressure above the
// ambient, a cool one below it, each as bright as `db` is loud on the same
// scale. NaN is black.
std::uint32_t pressureColour(double db, bool negative);

// levelsDb: kCellCount values in dB SPL, row-major like WallGrid. Wall cells
// take their material's colour, as in the other views.
void colouriseLevels(const std::vector<double>& levelsDb, const WallGrid& grid,
                     FieldPicture& picture);

// pressurePa: kCellCount values in pascal, row-major. Each cell shows
// v = sign(p) * clamp((L(p) - floor) / (ceiling - floor), 0, 1) with L the
// level in dB SPL: the scale is logarithmic so that a front of a pascal by a
// source and one of a millipascal behind a wall both show.
void colourisePressure(const std::vector<double>& pressurePa, const WallGrid& grid,
                       FieldPicture& picture);

// The ramp a colour bar shows.
enum class ColourBarRamp { Level, Pressure };

// A vertical colour bar beside the picture, ticked every 10 dB from floorDb
// to ceilingDb; the pressure bar shows the warm and the cool ramp side by side.
struct ColourBar {
    std::string title;  // UTF-8
    double floorDb = kLevelFloorDb;
    double ceilingDb = kLevelCeilingDb;
    ColourBarRamp ramp = ColourBarRamp::Level;
    friend bool operator==(const ColourBar&, const ColourBar&) = default;
};

ColourBar levelColourBar();     // "Level (dB SPL)"
ColourBar pressureColourBar();  // "Pressure (dB SPL, signed)"

// What 0 dB and a source's amplitude mean, drawn under the bar where it fits (UTF-8).
inline constexpr const char* kColourBarReference = "0 dB = 20 \u00B5Pa; amplitude 1 = 94 dB at 1 m";

}  // namespace varn
