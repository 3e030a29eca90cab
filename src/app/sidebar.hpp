#pragma once
// The sidebar's controls in one table: what each one is, where it
// stands, what its positions mean and where it starts. The window builds its
// widgets from it; the handlers, the headless driver, the fuzzers and the
// tests' plain controls read their ranges and start values from it, so a
// control changes in one place only.

#include <array>
#include <span>
#include <string>

#include "app/controls.hpp"
#include "app/interaction_state.hpp"
#include "audio/audio_engine.hpp"
#include "render/scope_view.hpp"
#include "scene/materials.hpp"

namespace varn {

enum class ControlKind { Picker, Slider, Checkbox, Button };

// What a slider's positions map onto, lo at the left end, and how its value
// is written for people: times `shownScale` (a fraction as a percentage), to
// `decimals` places.
struct ValueRange {
    double lo = 0.0;
    double hi = 0.0;
    double shownScale = 1.0;
    int decimals = 0;
};

// In the window's client coordinates.
struct ControlRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct SidebarControl {
    ControlId id;
    ControlKind kind;
    const char* objectName;
    // What the control shows (a button's or the box's text) or, for pickers
    // and sliders, what it sets; UTF-8.
    const char* label;
    const char* unit;  // empty when the value has none
    ValueRange range;  // sliders only
    // Sliders: the position out of kSliderPositions; pickers: the selected
    // item; 0 for the rest.
    int start;
    // A picker's height is the most it takes: a smaller natural height is kept.
    ControlRect rect;
    std::span<const char* const> items;  // pickers only, in selection order
    // What the control does: its tooltip (a slider's under its value) and,
    // but for sliders, its accessible description.
    const char* tooltip = "";
};

// Every slider runs over the positions 0..kSliderPositions.
inline constexpr int kSliderPositions = 100;

// The tool picker's items, in ToolKind order.
inline constexpr std::array<const char*, 9> kToolItems{
    "Wall rectangle", "Wall freehand", "Eraser", "Sound source", "Listener", "Wall line", "Move",
    "Probe", "Line"};
static_assert(kToolItems.size() == static_cast<std::size_t>(ToolKind::Line) + 1);
// The material picker's items, in MaterialId order.
inline constexpr std::array<const char*, 3> kMaterialItems{
    MaterialTable[kConcrete].name, MaterialTable[kGlass].name, MaterialTable[kWood].name};

// The view picker's items, in ViewKind order.
inline constexpr std::array<const char*, 4> kViewItems{"Heat map", "Visible waves",
                                                       "Acoustic level", "Acoustic pressure"};

// In the order the window creates them, top to bottom.
inline constexpr std::array<SidebarControl, kControlCount> kSidebarControls{{
    {kToolPicker, ControlKind::Picker, "toolPicker", "Tool", "", {}, 0, {14, 92, 220, 30}, kToolItems,
     "What the left mouse button does in the field"},
    {kMaterialPicker, ControlKind::Picker, "materialPicker", "Material", "", {}, kWood,
     {14, 152, 220, 30}, kMaterialItems, "What new walls are made of"},
    {kFreqSlider, ControlKind::Slider, "freqSlider", "Frequency", "Hz", {60, 1600, 1, 0}, 24,
     {14, 212, 220, 24}, {}, "The pitch of new sources"},
    {kAmpSlider, ControlKind::Slider, "ampSlider", "Amplitude", "", {0.05, 1, 1, 2}, 52,
     {14, 242, 220, 24}, {}, "The loudness of new sources"},
    {kThicknessSlider, ControlKind::Slider, "thicknessSlider", "Wall thickness", "", {0.05, 3, 1, 2},
     18, {14, 272, 220, 24}, {}, "How thick new walls are"},
    // Below the "Freq / Amp / Thick" label, in the space before "Atmosphere".
    {kExperimentsButton, ControlKind::Button, "experimentsButton", "Experiments\u2026", "", {}, 0,
     {14, 320, 106, 28}, {}, "Ready-made experiments with what they show and things to try (Ctrl+E)"},
    {kBenchButton, ControlKind::Button, "benchButton", "Bench", "", {}, 0, {128, 320, 106, 28}, {},
     "Opens or closes the bench: probe readings, the graph along a line, slow motion and exports"},
    {kTemperatureSlider, ControlKind::Slider, "temperatureSlider", "Temperature", "\u00B0C",
     {-20, 50, 1, 1}, 54, {14, 372, 220, 24},
     {}, "The air temperature, which sets the speed of sound"},
    {kHumiditySlider, ControlKind::Slider, "humiditySlider", "Humidity", "%", {0, 1, 100, 0}, 70,
     {14, 402, 220, 24}, {}, "The air humidity, which sets the speed of sound"},
    {kBoostSlider, ControlKind::Slider, "boostSlider", "Speed boost", "", {0, 30, 1, 1}, 12,
     {14, 432, 220, 24}, {}, "Speeds the waves up on screen"},
    {kVolumeSlider, ControlKind::Slider, "volumeSlider", "Volume", "%", {0, 1, 100, 0},
     static_cast<int>(kDefaultVolume * kSliderPositions + 0.5),
     {14, 492, 220, 24}, {}, "The output volume"},
    {kMuteBox, ControlKind::Checkbox, "muteBox", "Mute", "", {}, 0, {14, 520, 88, 26},
     {}, "Silences the output"},
    {kClearButton, ControlKind::Button, "clearButton", "Clear", "", {}, 0, {110, 518, 88, 28},
     {}, "Empties the field"},
    {kOpenButton, ControlKind::Button, "openButton", "Open", "", {}, 0, {14, 556, 56, 26},
     {}, "Loads the open field"},
    {kRoomButton, ControlKind::Button, "roomButton", "Room", "", {}, 0, {74, 556, 56, 26},
     {}, "Loads a walled room"},
    {kCorridorButton, ControlKind::Button, "corridorButton", "Corridor", "", {}, 0,
     {134, 556, 64, 26}, {}, "Loads a corridor"},
    {kDemoButton, ControlKind::Button, "demoButton", "Demo", "", {}, 0, {14, 586, 56, 26},
     {}, "Loads the demo room with two sources"},
    // Beside Demo, in the panel's free space below the scenes.
    {kViewPicker, ControlKind::Picker, "viewPicker", "View", "", {}, 0, {74, 586, 160, 26},
     kViewItems,
     "How the field is shown: the heat map; visible waves, slow enough to follow, a higher "
     "pitch drawn shorter; or the acoustic simulation the listener hears, as its level or its "
     "pressure. Switching restarts the field."},
}};

// The table's row for `id`; every ControlId has one.
constexpr const SidebarControl& sidebarControl(ControlId id) {
    for (const SidebarControl& control : kSidebarControls) {
        if (control.id == id) return control;
    }
    return kSidebarControls[0];  // unreachable for a ControlId, see below
}

constexpr bool everyControlOnce() {
    for (int id = kFirstControlId; id <= kLastControlId; ++id) {
        int rows = 0;
        for (const SidebarControl& control : kSidebarControls) rows += control.id == id;
        if (rows != 1) return false;
    }
    return true;
}
static_assert(everyControlOnce(), "one row per control");

// The listener scope has the sidebar below the scene buttons to itself.
constexpr bool noControlOnTheScope() {
    for (const SidebarControl& control : kSidebarControls) {
        const ControlRect& r = control.rect;
        if (r.x < kScopeArea.right && kScopeArea.left < r.x + r.width &&
            r.y < kScopeArea.bottom && kScopeArea.top < r.y + r.height)
            return false;
    }
    return true;
}
static_assert(noControlOnTheScope(), "a control covers the listener scope");

// The slider `slider` as its value now, over its range from the table.
double controlValue(const Controls& controls, ControlId slider);

// What `slider` at `position` (0..kSliderPositions) stands for.
double sliderValueAt(ControlId slider, int position);

// The position of `slider` whose value lies nearest `value` (the lower one
// of two as near); a value outside the range gives its nearer end.
int nearestSliderPosition(ControlId slider, double value);
// `slider` at `value` for people: its label, the value as the table writes
// it and its unit, e.g. "Frequency 430 Hz" or "Humidity 70 %"; UTF-8.
std::string sliderValueText(ControlId slider, double value);

// The value `slider` starts at, written to three decimals. The mapping of a
// start position can land an ulp beside the decimal (54 on -20..50 gives
// 17.800000000000004); the drivers without a window start from the decimal,
// which is also what their help text prints.
double sliderStartValue(ControlId slider);

}  // namespace varn
