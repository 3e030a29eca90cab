#include "app/window_fit.hpp"

#include <algorithm>

#include "app/sidebar.hpp"
#include "render/field_geometry.hpp"

namespace varn {

namespace {

// The status line's geometry, as the frame paints it (kStatusLineHeight
// high): its text from x 14, the meter from 136 pixels left of the right edge.
constexpr int kStatusTextLeft = 14;
constexpr int kMeterFromRight = 136;
// Kept free between neighbours: the hover band reaches 3 pixels out.
constexpr int kClearance = 4;
// The field view's inset left of the sidebar's edge, and 16 right.
constexpr int kFieldLeft = kSidebarWidth + 16;
constexpr int kFieldRightInset = 16;
// The field keeps at least one pixel per cell either way.
constexpr int kFieldMinWidth = 192;

}  // namespace

ClientSize minimumClientSize(int statusTextWidth, int sidebarTextsBottom) {
    int right = 0;
    int bottom = sidebarTextsBottom;
    for (const SidebarControl& control : kSidebarControls) {
        right = std::max(right, control.rect.x + control.rect.width);
        bottom = std::max(bottom, control.rect.y + control.rect.height);
    }
    const int statusWidth = kStatusTextLeft + statusTextWidth + kClearance + kMeterFromRight;
    // A window too short for the scope's place in the sidebar has it right of
    // the field, which still keeps its least width.
    const int scopeWidth = kScopeArea.right - kScopeArea.left + kFieldRightInset;
    const int fieldWidth = kFieldLeft + kFieldMinWidth + kFieldRightInset + scopeWidth;
    return ClientSize{std::max({right + kClearance, statusWidth, fieldWidth}),
                      bottom + kClearance + kStatusLineHeight};
}

ClientSize startClientSize(ClientSize available, ClientSize minimum, ClientSize preferred,
                           ClientSize decoration) {
    const int width = std::min(preferred.width, available.width - decoration.width);
    const int height = std::min(preferred.height, available.height - decoration.height);
    return ClientSize{std::max(width, minimum.width), std::max(height, minimum.height)};
}

}  // namespace varn
