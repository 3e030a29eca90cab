// The sidebar's table: the start values the drivers without a window use, and
// a table whose controls fit the panel without covering one another.

#include "app/sidebar.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "app/tick.hpp"

namespace varn {
namespace {

TEST(SidebarTable, StartValuesAreTheWrittenDecimalsBitForBit) {
    struct Case {
        ControlId slider;
        double written;
        double TickInputs::*input;
    };
    const Case cases[] = {
        {kTemperatureSlider, 17.8, &TickInputs::temperatureC},
        {kHumiditySlider, 0.7, &TickInputs::humidity},
        {kBoostSlider, 3.6, &TickInputs::speedBoost},
        {kVolumeSlider, 0.92, &TickInputs::volume},
    };
    const TickInputs defaults;
    for (const Case& c : cases) {
        SCOPED_TRACE(controlSpec(c.slider).objectName);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(sliderStartValue(c.slider)),
                  std::bit_cast<std::uint64_t>(c.written));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(defaults.*c.input),
                  std::bit_cast<std::uint64_t>(c.written));
        // The window's own start lies within a rounding of the decimal.
        EXPECT_NEAR(sliderValueAt(c.slider, controlSpec(c.slider).start), c.written, 1e-12);
    }
}

bool overlap(const ControlRect& a, const ControlRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

TEST(SidebarTable, ControlsFitThePanelApartWithStartsInTheirRanges) {
    constexpr int kPanelRight = 248;  // the sidebar panel covers x 0..247
    for (const ControlSpec& spec : kSidebarControls) {
        SCOPED_TRACE(spec.objectName);
        const ControlRect& r = spec.rect;
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.x + r.width, kPanelRight);
        EXPECT_GT(r.width, 0);
        EXPECT_GT(r.height, 0);
        for (const ControlSpec& other : kSidebarControls) {
            if (&other != &spec) {
                EXPECT_FALSE(overlap(r, other.rect)) << other.objectName;
            }
        }
        switch (spec.kind) {
            case ControlKind::Slider:
                EXPECT_LT(spec.range.lo, spec.range.hi);
                EXPECT_GE(spec.start, 0);
                EXPECT_LE(spec.start, kSliderPositions);
                EXPECT_EQ(sliderValueAt(spec.id, 0), spec.range.lo);
                EXPECT_EQ(sliderValueAt(spec.id, kSliderPositions), spec.range.hi);
                break;
            case ControlKind::Picker:
                EXPECT_GE(spec.start, 0);
                EXPECT_LT(spec.start, static_cast<int>(spec.items.size()));
                break;
            case ControlKind::Checkbox:
            case ControlKind::Button:
                EXPECT_TRUE(spec.items.empty());
                break;
        }
    }
}

}  // namespace
}  // namespace varn
