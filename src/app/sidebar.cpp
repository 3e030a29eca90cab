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

double sliderStartValue(ControlId slider) {
    return std::round(sliderValueAt(slider, sidebarControl(slider).start) * 1000.0) / 1000.0;
}

}  // namespace varn
