#include "base/slider_mapping.hpp"

#include "base/clamp.hpp"

namespace varn {

double sliderValue(int position, int min, int max, double lo, double hi) {
    if (max <= min) return lo;
    // In double so that no int range can overflow the subtraction.
    const double fraction = (static_cast<double>(position) - static_cast<double>(min)) /
                            (static_cast<double>(max) - static_cast<double>(min));
    return lo + (hi - lo) * clamp(fraction, 0.0, 1.0);
}

}  // namespace varn
