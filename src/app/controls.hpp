#pragma once
// The sidebar as the program's logic sees it: what a handler may read at the
// moment it needs a value. The window implements it over its real widgets;
// tests and the headless driver use plain values.

namespace varn {

enum ControlId : int {
    kToolPicker = 101,
    kMaterialPicker = 102,
    kFreqSlider = 103,
    kAmpSlider = 104,
    kThicknessSlider = 105,
    kTemperatureSlider = 106,
    kHumiditySlider = 107,
    kBoostSlider = 108,
    kClearButton = 109,
    kVolumeSlider = 110,
    kMuteBox = 111,
    kOpenButton = 112,
    kRoomButton = 113,
    kCorridorButton = 114,
    kDemoButton = 115,
    kViewPicker = 116,
    kExperimentsButton = 117,
    kBenchButton = 118,
};

// The ids run without a gap from the first control to the last.
inline constexpr int kFirstControlId = kToolPicker;
inline constexpr int kLastControlId = kBenchButton;
inline constexpr int kControlCount = kLastControlId - kFirstControlId + 1;

class Controls {
public:
    virtual ~Controls() = default;
    // Selection index of a picker, −1 when nothing is selected.
    virtual int pickerSelection(ControlId picker) const = 0;
    // sliderValue over the slider's current position and range.
    virtual double sliderValue(ControlId slider, double lo, double hi) const = 0;
};

}  // namespace varn
