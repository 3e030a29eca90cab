#pragma once
// The sources' push into the field.

#include "sim/visual_waves.hpp"

namespace varn {

struct Lab;

// Adds every source's drive into lab.field.next and advances its read
// position (Tone) or its phase (Visual).
void driveSources(Lab& lab, double dt, SourceDrive drive = SourceDrive::Tone);

}  // namespace varn
