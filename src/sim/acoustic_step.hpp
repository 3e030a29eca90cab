#pragma once
// The acoustic solver's pieces below advanceAcousticField, shared with the
// impulse-response recorder (which drives the field with its own pulse).

#include "sim/acoustic_field.hpp"

namespace varn::acoustic_detail {

// Coefficients and panels up to date with the scene's walls and air.
void syncCoefficients(AcousticField& field, const Scene& scene);
// One step with no sources: velocities and panels from pressure, then
// pressure from velocities.
void stepField(AcousticField& field);
// Adds `dp` Pa to a padded cell's pressure (nothing on a wall cell).
void addPressure(AcousticField& field, int paddedCell, float dp);
// The padded cell nearest a point in visible cell units, clamped to the visible grid.
int nearestPaddedCell(double x, double y);
// The two ears' pressure (0 without a listener).
void readEars(const AcousticField& field, const Listener& listener, float& left, float& right);
// rho c^2 dt / dx^2: the pressure step per unit volume velocity (m^2/s) at one cell.
double injectionScale(const AcousticField& field);

}  // namespace varn::acoustic_detail
