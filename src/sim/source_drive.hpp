#pragma once
// The sources' push into the field.

namespace varn {

struct Lab;

// Adds every source's drive into lab.field.next and advances its read position.
void driveSources(Lab& lab, double dt);

}  // namespace varn
