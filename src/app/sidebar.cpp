#include "app/sidebar.hpp"

#include <cmath>

#include "base/number_text.hpp"
#include "base/slider_mapping.hpp"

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

std::string sliderValueText(ControlId slider, double value) {
    const SidebarControl& control = sidebarControl(slider);
    double shown = value * control.range.shownScale;
    // No "-0.0" for a value that rounds to zero from below.
    if (std::fabs(shown) < 0.5 * std::pow(10.0, -control.range.decimals)) shown = 0.0;
    // The same decimal point whatever the user's locale.
    std::string text = std::string(control.label) + ' ' + fixedText(shown, control.range.decimals);
    if (*control.unit != '\0') text += std::string(" ") + control.unit;
    return text;
}

double sliderStartValue(ControlId slider) {
    return std::round(sliderValueAt(slider, sidebarControl(slider).start) * 1000.0) / 1000.0;
}

}  // namespace varn
