#pragma once
// One time step of the pressure field.

namespace varn {

struct Lab;
struct AudioEngine;

inline constexpr double kTickDt = 0.03333333333333333;  // the double nearest 1/30

struct StepCoefficients {
    double speedFactor;     // c, cells per second
    double boostFactor;     // e
    double waveCoefficient; // k
    double airDamping;      // l
};

StepCoefficients stepCoefficients(double temperatureC, double humidity, double speedBoost, double dt);

// Leakage into the interior air cell (x, y) from its interior wall neighbours.
double wallCoupling(const Lab& lab, int x, int y);

// Interior update, clamp, absorbing border, source drive and rotation; the
// step then publishes the audio snapshot with `volume` as the master volume.
void stepField(Lab& lab, AudioEngine& audio, double dt, double volume);

// The field part of the step alone (no publication): for tests and benchmarks.
void advanceField(Lab& lab, double dt);

}  // namespace varn
