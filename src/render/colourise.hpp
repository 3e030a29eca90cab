#pragma once
// Turns the wall grid and the current pressure field into the pixel buffer.

namespace varn {

struct Lab;

void colouriseField(Lab& lab);

}  // namespace varn
