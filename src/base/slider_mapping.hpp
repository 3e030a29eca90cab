#pragma once
// How a slider's position becomes the value it controls.

namespace varn {

// A slider at `position` with range [min, max] mapped onto [lo, hi]; lo when the
// range is empty.
double sliderValue(int position, int min, int max, double lo, double hi);

}  // namespace varn
