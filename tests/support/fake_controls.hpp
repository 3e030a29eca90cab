#pragma once
// Sidebar values for tests of the window logic without a window: picker
// selections and slider positions (0..100) that a test sets directly.

#include <map>

#include "app/controls.hpp"
#include "app/sidebar.hpp"
#include "base/slider_mapping.hpp"

namespace varn::testing {

struct FakeControls : Controls {
    // The window's start-up state: "Wall rectangle", "Wood", and the slider
    // start positions of the sidebar.
    int toolSelection = sidebarControl(kToolPicker).start;
    int materialSelection = sidebarControl(kMaterialPicker).start;
    std::map<int, int> sliderPositions = startPositions();

    int pickerSelection(ControlId picker) const override {
        if (picker == kToolPicker) return toolSelection;
        if (picker == kMaterialPicker) return materialSelection;
        return -1;
    }

    double sliderValue(ControlId slider, double lo, double hi) const override {
        const auto it = sliderPositions.find(slider);
        return varn::sliderValue(it == sliderPositions.end() ? 0 : it->second, 0, kSliderPositions,
                                 lo, hi);
    }

    static std::map<int, int> startPositions() {
        std::map<int, int> positions;
        for (const SidebarControl& control : kSidebarControls) {
            if (control.kind == ControlKind::Slider) positions[control.id] = control.start;
        }
        return positions;
    }
};

}  // namespace varn::testing
