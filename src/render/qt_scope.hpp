#pragma once
// The listener scope, painted into the sidebar at kScopeArea: a title with the
// state's word, per channel a trace of the samples and a level bar.

#include "render/scope_view.hpp"

class QPainter;
class QRect;
class QRegion;

namespace varn {

struct LabFonts;

// Every pixel of kScopeArea; without `texts` the title, the state's word and
// the channels' letters are left out, for a paint clipped to the traces.
void paintScope(QPainter& painter, const LabFonts& fonts, const ScopeView& scope, bool texts = true);

// The layout, for the tests: channel 0 is left, 1 right.
inline constexpr int kScopeTraceLeft = kScopeArea.left + 16;
inline constexpr int kScopeTraceWidth = kScopeArea.right - kScopeTraceLeft;
inline constexpr int kScopeTraceHeight = 48;
inline constexpr int kScopeLevelHeight = 8;
constexpr int scopeTraceTop(int channel) { return kScopeArea.top + 22 + channel * 66; }
constexpr int scopeCentreRow(int channel) { return scopeTraceTop(channel) + kScopeTraceHeight / 2; }
constexpr int scopeLevelTop(int channel) { return scopeTraceTop(channel) + kScopeTraceHeight + 3; }
static_assert(scopeLevelTop(1) + kScopeLevelHeight <= kScopeArea.bottom);

// What new samples change: the traces and level bars.
QRect scopeTraceBounds();
// Where the texts may ink: the title's band above the traces and the
// letters' column left of them.
QRegion scopeTextBounds();

}  // namespace varn
