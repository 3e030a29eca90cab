#pragma once
// Sidebar values for tests of the window logic without a window: picker
// selections and slider positions (0..100) that a test sets directly.

#include <map>

#include "app/controls.hpp"
#include "scene/shared.hpp"

namespace varn::testing {

struct FakeControls : Controls {
    // The window's start-up state: "Wall rectangle", "Wood", and the slider
    // start positions of the sidebar.
    int toolSelection = 0;
    int materialSelection = 2;
    std::map<int, int> sliderPositions{
        {kFreqSlider, 24},        {kAmpSlider, 52},      {kThicknessSlider, 18},
        {kTemperatureSlider, 54}, {kHumiditySlider, 70}, {kBoostSlider, 12},
        {kVolumeSlider, 92},
    };

    int pickerSelection(ControlId picker) const override {
        if (picker == kToolPicker) return toolSelection;
        if (picker == kMaterialPicker) return materialSelection;
        return -1;
    }

    double sliderValue(ControlId slider, double lo, double hi) const override {
        const auto it = sliderPositions.find(slider);
        return varn::sliderValue(it == sliderPositions.end() ? 0 : it->second, 0, 100, lo, hi);
    }
};

}  // namespace varn::testing
