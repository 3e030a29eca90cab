#pragma once
// The listener scope, painted into its area (kScopeArea in the sidebar, or
// where scopePlace puts it): a title with the state's word, per channel a
// trace of the samples and a level bar.

#include "render/scope_view.hpp"

class QPainter;
class QRect;
class QRegion;

namespace varn {

struct LabFonts;

// Every pixel of `area`, which is kScopeArea's size; without `texts` the
// title, the state's word and the channels' letters are left out, for a
// paint clipped to the traces.
void paintScope(QPainter& painter, const LabFonts& fonts, const ScopeView& scope, const Rect& area,
                bool texts = true);

// The layout inside an area, by default the sidebar's: channel 0 is left, 1 right.
constexpr int scopeTraceLeft(const Rect& area = kScopeArea) { return area.left + 16; }
inline constexpr int kScopeTraceLeft = scopeTraceLeft();
inline constexpr int kScopeTraceWidth = kScopeArea.right - kScopeTraceLeft;
inline constexpr int kScopeTraceHeight = 48;
inline constexpr int kScopeLevelHeight = 8;
constexpr int scopeTraceTop(int channel, const Rect& area = kScopeArea) {
    return area.top + 22 + channel * 66;
}
constexpr int scopeCentreRow(int channel, const Rect& area = kScopeArea) {
    return scopeTraceTop(channel, area) + kScopeTraceHeight / 2;
}
constexpr int scopeLevelTop(int channel, const Rect& area = kScopeArea) {
    return scopeTraceTop(channel, area) + kScopeTraceHeight + 3;
}
static_assert(scopeLevelTop(1) + kScopeLevelHeight <= kScopeArea.bottom);

// What new samples change: the traces and level bars.
QRect scopeTraceBounds(const Rect& area = kScopeArea);
// Where the texts may ink: the title's band above the traces and the
// letters' column left of them.
QRegion scopeTextBounds(const Rect& area);

}  // namespace varn
