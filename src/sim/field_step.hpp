#pragma once
// One time step of the pressure field.

#include <array>
#include <vector>

#include "scene/grid_stamp.hpp"
#include "sim/visual_waves.hpp"

namespace varn {

struct Lab;

inline constexpr int kTicksPerSecond = 30;
inline constexpr double kTickDt = 0.03333333333333333;  // the double nearest 1/30

struct StepCoefficients {
    double speedFactor;     // c, cells per second
    double boostFactor;     // e
    double waveCoefficient; // k
    double airDamping;      // l
};

StepCoefficients stepCoefficients(double temperatureC, double humidity, double speedBoost, double dt);

// Interior wall cells side by side in one row, all of one reflection: each
// goes to next = fade·previous·0.35 + keep·current, with keep the material's
// reflection coefficient and fade = 1 − keep.
struct WallRun {
    int start;  // the index of the first
    int length;
    double fade;
    double keep;
};

// An interior air cell with at least one interior wall beside it: those
// walls in the order left, right, up, down, each with its leak factor.
struct LeakyAir {
    int index;
    int count;
    int wall[4];
    double factor[4];
};

// The interior columns from the first air cell of a row to its last; empty
// (from > to) in a row of walls.
struct AirSpan {
    int from;
    int to;
};

// The interior cells the plain air formula does not cover, and where the air
// lies, kept while the walls stay as they are.
struct StepCells {
    GridStamp stamp;
    std::array<AirSpan, kGridHeight> air{};  // by row; the interior rows only
    std::vector<WallRun> walls;
    std::vector<LeakyAir> leaky;
};

// Interior update, clamp, absorbing border, source drive and rotation: the
// field moves on by dt under lab.scene. Nothing is published; the caller
// reads what it needs afterwards. `drive` picks how the sources push: their
// tone, or the visible-waves view's sine (see visual_waves.hpp).
void advanceField(Lab& lab, double dt, SourceDrive drive = SourceDrive::Tone);

}  // namespace varn
