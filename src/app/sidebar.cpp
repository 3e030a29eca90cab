#include "app/sidebar.hpp"

#include <cmath>

#include "scene/shared.hpp"

namespace varn {

double controlValue(const Controls& controls, ControlId slider) {
    const ValueRange range = sidebarControl(slider).range;
    return controls.sliderValue(slider, range.lo, range.hi);
}

double sliderValueAt(ControlId slider, int position) {
    const ValueRange range = sidebarControl(slider).range;
    return sliderValue(position, 0, kSliderPositions, range.lo, range.hi);
}

int nearestSliderPosition(ControlId slider, double value) {
    // Every position tried, so the value a position stands for always maps
    // back to that position, whatever the rounding of the mapping.
    int best = 0;
    for (int p = 1; p <= kSliderPositions; ++p) {
        if (std::fabs(sliderValueAt(slider, p) - value) < std::fabs(sliderValueAt(slider, best) - value))
            best = p;
    }
    return best;
}

double sliderStartValue(ControlId slider) {
    return std::round(sliderValueAt(slider, sidebarControl(slider).start) * 1000.0) / 1000.0;
}

}  // namespace varn
