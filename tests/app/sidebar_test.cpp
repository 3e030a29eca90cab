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
        SCOPED_TRACE(sidebarControl(c.slider).objectName);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(sliderStartValue(c.slider)),
                  std::bit_cast<std::uint64_t>(c.written));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(defaults.*c.input),
                  std::bit_cast<std::uint64_t>(c.written));
        // The window's own start lies within a rounding of the decimal.
        EXPECT_NEAR(sliderValueAt(c.slider, sidebarControl(c.slider).start), c.written, 1e-12);
    }
}

bool overlap(const ControlRect& a, const ControlRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

TEST(SidebarTable, ControlsFitThePanelApartWithStartsInTheirRanges) {
    constexpr int kPanelRight = 248;  // the sidebar panel covers x 0..247
    for (const SidebarControl& control : kSidebarControls) {
        SCOPED_TRACE(control.objectName);
        const ControlRect& r = control.rect;
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.x + r.width, kPanelRight);
        EXPECT_GT(r.width, 0);
        EXPECT_GT(r.height, 0);
        for (const SidebarControl& other : kSidebarControls) {
            if (&other != &control) {
                EXPECT_FALSE(overlap(r, other.rect)) << other.objectName;
            }
        }
        switch (control.kind) {
            case ControlKind::Slider:
                EXPECT_LT(control.range.lo, control.range.hi);
                EXPECT_GE(control.start, 0);
                EXPECT_LE(control.start, kSliderPositions);
                EXPECT_EQ(sliderValueAt(control.id, 0), control.range.lo);
                EXPECT_EQ(sliderValueAt(control.id, kSliderPositions), control.range.hi);
                break;
            case ControlKind::Picker:
                EXPECT_GE(control.start, 0);
                EXPECT_LT(control.start, static_cast<int>(control.items.size()));
                break;
            case ControlKind::Checkbox:
            case ControlKind::Button:
                EXPECT_TRUE(control.items.empty());
                break;
        }
    }
}

}  // namespace
}  // namespace varn

#include "app/window_fit.hpp"
#include "render/field_geometry.hpp"

namespace varn {
namespace {

TEST(WindowFit, OpensAtTheLargestSizeThatFitsButNeverBelowTheMinimum) {
    const ClientSize minimum{900, 670};
    struct Case {
        ClientSize available;
        ClientSize expected;
    };
    const Case cases[] = {
        {{1920, 1050}, kPreferredClientSize},  // room to spare
        {{1280, 860}, kPreferredClientSize},   // exactly the window with its frame
        {{1366, 738}, {1264, 699}},            // a 1366 x 768 laptop under a panel
        {{1024, 700}, {1008, 670}},            // too low for more than the minimum
        {{640, 480}, minimum},                 // smaller than the minimum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available.width * 10000 + c.available.height);
        EXPECT_EQ(startClientSize(c.available, minimum), c.expected);
    }
}

TEST(WindowFit, MinimumClearsEveryControlAndTheStatusText) {
    const ClientSize least = minimumClientSize(700, 630);
    for (const SidebarControl& control : kSidebarControls) {
        EXPECT_LT(control.rect.y + control.rect.height + 3, least.height - 36) << control.objectName;
    }
    EXPECT_LE(630, least.height - 36);
    EXPECT_LT(14 + 700, least.width - 136);
    // A wider status text widens the window; a lower text lengthens it.
    EXPECT_GT(minimumClientSize(900, 630).width, least.width);
    EXPECT_GT(minimumClientSize(700, 700).height, least.height);
}

// The minimum is shorter than the scope's place in the sidebar, so it must
// hold the scope right of the field, however short the status text.
TEST(WindowFit, MinimumHoldsTheScopeBesideTheLeastField) {
    const ClientSize least = minimumClientSize(100, 630);
    ViewGeometry view;
    view.resize(least.width, least.height);
    ASSERT_TRUE(view.scopeRect.has_value());
    EXPECT_NE(*view.scopeRect, kScopeArea);
    EXPECT_GE(view.fieldRect.right - view.fieldRect.left, kGridWidth);
}

}  // namespace
}  // namespace varn
