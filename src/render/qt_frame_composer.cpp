/*
 * Keeps the last painted frame together with the values it was painted from, and works out from
 * the two which client pixels a new frame alters. compose first asks changes for the region, then
 * paints either the whole frame or only that region, and finally has remember store the new
 * values. That order matters: changes compares against the stored values, so storing them any
 * earlier would make every difference vanish. Each kind of content has its own comparison and its
 * own bounds function, and a region stays correct only if those bounds cover everything the
 * painter inks for that content.
 */
#include "render/qt_frame_composer.hpp"

#include <algorithm>
#include <cstring>

#include "render/qt_colour_bar.hpp"
#include "render/qt_field_view.hpp"
#include "render/qt_rect.hpp"
#include "render/qt_scope.hpp"
#include "scene/scene.hpp"

namespace varn {

namespace {

// Compared by coordinates; two absent points are equal, and an absent one never equals a present
// one.
bool samePoint(const std::optional<Point>& a, const std::optional<Point>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->x == b->x && a->y == b->y);
}

// Whether the status line's text (the meter's percent included) reads the same.
bool sameStatusText(const StatusValues& a, const StatusValues& b) {
    // The peak is compared as the percent shown, so a level that moves without changing that
    // number causes no repaint.
    return a.sourceCount == b.sourceCount && a.listenerPresent == b.listenerPresent &&
           a.temperatureC == b.temperatureC && a.humidity == b.humidity &&
           peakPercent(a.peakLevel) == peakPercent(b.peakLevel);
}

// Calls visit(cx, cy, r) for each marker the view draws, in drawing order.
template <typename Visit>
void forEachMarker(const Scene& scene, const ViewGeometry& view, Visit visit) {
    // Sources come first and the listener last. sameMarkers compares by position in this sequence,
    // so painting, comparing and remembering have to walk it alike.
    for (const SoundSource& s : scene.sources) {
        int cx = 0, cy = 0;
        view.markerCentre(s.x, s.y, cx, cy);
        visit(cx, cy, kSourceMarkerRadius);
    }
    if (scene.listener.present) {
        int cx = 0, cy = 0;
        view.markerCentre(scene.listener.x, scene.listener.y, cx, cy);
        visit(cx, cy, kListenerMarkerRadius);
    }
}

void addOptional(QRegion& region, const std::optional<Rect>& r, QRect (*bounds)(const Rect&)) {
    if (r) region += bounds(*r);
}

}  // namespace

// False until the first compose, and again after any change of client size or pixel ratio; the
// frame is then rebuilt whole.
bool FrameComposer::holds(QSize client, qreal dpr) const {
    // The client size itself: at a fractional ratio the image's size in
    // logical pixels is rounded.
    return composed_ && client == client_ && frame_.devicePixelRatio() == dpr;
}

// A moved field, status line or scope, or a switch of cell shape, shifts so much that compose
// repaints everything instead of adding up regions.
bool FrameComposer::holdsView(const ViewGeometry& view) const {
    return view.fieldRect == view_.fieldRect && view.statusRect == view_.statusRect &&
           view.scopeRect == view_.scopeRect && view.squareCells == view_.squareCells;
}

// Walks the new markers against the remembered ones. The index is checked before it is used, which
// covers added markers, and the final count catches removed ones: with three remembered and two
// now, i ends at 2 and the result is false. Two sources that swap places in the list also count as
// a change.
bool FrameComposer::sameMarkers(const FrameInputs& now) const {
    std::size_t i = 0;
    bool same = true;
    forEachMarker(now.scene, now.context.view, [&](int cx, int cy, int r) {
        same = same && i < markers_.size() && markers_[i] == Marker{cx, cy, r};
        ++i;
    });
    return same && i == markers_.size();
}

// Covers the remembered markers, where the old picture has to be restored; changes adds the places
// of the new ones.
QRegion FrameComposer::markerBounds() const {
    QRegion region;
    for (const Marker& m : markers_) region += varn::markerBounds(m.cx, m.cy, m.r);
    return region;
}

// Needs both buffers filled with the whole grid. If rows 10 to 12 each differ from column 5 to
// column 9, the result is one rectangle from cell (5, 10) to cell (9, 12). Cells between the first
// and last difference are included even when they are equal.
QRegion FrameComposer::changedCells(const PixelBuffer& pixels, const ViewGeometry& view) const {
    // One rectangle per run of rows whose changed cells span the same columns:
    // a wave front costs a few rectangles, a field that changes all over one.
    QRegion region;
    // runTop is -1 while no run is open; flush relies on this to do nothing then.
    int runTop = -1, runBottom = -1, runFirst = 0, runLast = 0;
    const auto flush = [&] {
        if (runTop < 0) return;
        const Rect a = view.cellBlock({runFirst, runTop});
        const Rect b = view.cellBlock({runLast, runBottom});
        region += fromLTRB(a.left, a.top, b.right, b.bottom);
        runTop = -1;
    };
    for (int y = 0; y < kGridHeight; ++y) {
        const std::uint32_t* before = pixels_.data() + static_cast<std::ptrdiff_t>(y) * kGridWidth;
        const std::uint32_t* after = pixels.data() + static_cast<std::ptrdiff_t>(y) * kGridWidth;
        if (std::memcmp(before, after, sizeof(std::uint32_t) * kGridWidth) == 0) {
            flush();
            continue;
        }
        // memcmp has found a difference in this row, so both searches stop inside it without a
        // bounds check.
        int first = 0;
        while (before[first] == after[first]) ++first;
        int last = kGridWidth - 1;
        while (before[last] == after[last]) --last;
        // Only a row with exactly the same span extends the run. An unchanged row has already
        // closed it above, so a run never bridges a gap.
        if (runTop >= 0 && first == runFirst && last == runLast) {
            runBottom = y;
            continue;
        }
        flush();
        runTop = runBottom = y;
        runFirst = first;
        runLast = last;
    }
    // A run that reaches the last row is still open here.
    flush();
    return region;
}

// Whatever moved contributes two areas, where it was and where it is now: the first to uncover
// what lay beneath, the second to draw it. Something that appears or disappears contributes just
// one.
QRegion FrameComposer::changes(const FrameInputs& now, QSize client, qreal dpr) const {
    const QRect whole(QPoint(0, 0), client);
    if (!holds(client, dpr) || !holdsView(now.context.view)) return QRegion(whole);
    const FrameContext& context = now.context;
    QRegion region;

    if (context.hoveredControl != hovered_) {
        addOptional(region, hovered_, hoverBandBounds);
        addOptional(region, context.hoveredControl, hoverBandBounds);
    }
    const std::optional<Rect> scope = scopeShownAt(context);
    // A scope that appears, goes, moves or changes state repaints its whole rectangle and two
    // pixels around it. If only the samples differ while it plays, the trace area is enough.
    if (scope != scopeAt_ || (scope && context.scope->state != scopeState_)) {
        if (scopeAt_) region += toQRect(*scopeAt_).adjusted(-2, -2, 2, 2);
        if (scope) region += toQRect(*scope).adjusted(-2, -2, 2, 2);
    } else if (scope && scopeState_ == ScopeState::Playing &&
               !std::equal(scopeSamples_.begin(), scopeSamples_.end(),
                           context.scope->samples.begin(), context.scope->samples.end())) {
        region += scopeTraceBounds(*scope);
    }

    // One comparison of the whole picture first, so a still field skips the search row by row.
    if (std::memcmp(pixels_.data(), now.pixels.data(), sizeof(std::uint32_t) * kCellCount) != 0) {
        region += changedCells(now.pixels, context.view);
    }
    if (!sameMarkers(now)) {
        region += markerBounds();
        forEachMarker(now.scene, context.view,
                      [&](int cx, int cy, int r) { region += varn::markerBounds(cx, cy, r); });
    }
    if (context.dragOutline != dragOutline_) {
        addOptional(region, dragOutline_, dragOutlineBounds);
        addOptional(region, context.dragOutline, dragOutlineBounds);
    }
    if (context.dragLine != dragLine_) {
        if (dragLine_) region += dragLineBounds(*dragLine_);
        if (context.dragLine) region += dragLineBounds(*context.dragLine);
    }
    if (!samePoint(context.tooltipAt, tooltipAt_)) {
        if (tooltipAt_) region += tooltipBounds(*tooltipAt_);
        if (context.tooltipAt) region += tooltipBounds(*context.tooltipAt);
    }
    if (context.colourBar != colourBar_) {
        if (colourBar_) region += colourBarBounds(view_, context.fonts, *colourBar_);
        if (context.colourBar) region += colourBarBounds(context.view, context.fonts, *context.colourBar);
    }
    if (context.scaleBar != scaleBar_) {
        if (scaleBar_) region += scaleBarBounds(view_, context.fonts, *scaleBar_);
        if (context.scaleBar) region += scaleBarBounds(context.view, context.fonts, *context.scaleBar);
    }
    if (context.pointerReadout != pointerReadout_) {
        if (pointerReadout_) region += pointerReadoutBounds(view_, context.fonts, *pointerReadout_);
        if (context.pointerReadout)
            region += pointerReadoutBounds(context.view, context.fonts, *context.pointerReadout);
    }
    if (context.benchMarks != benchMarks_) {
        region += benchMarksBounds(view_, context.fonts, benchMarks_);
        region += benchMarksBounds(context.view, context.fonts, context.benchMarks);
    }
    // Old and new flags are both measured, because a flag that goes out leaves pixels to restore.
    if (const FieldFlagState flags = fieldFlagState(now); flags != flags_) {
        region += fieldFlagsBounds(view_, context.fonts, flags_);
        region += fieldFlagsBounds(context.view, context.fonts, flags);
    }

    if (!sameStatusText(now.status, status_)) {
        region += statusTextBounds(whole);
        region += statusMeterBounds(whole);
    }
    // Bounds may reach past the window's edge, for example near a border; the caller gets client
    // pixels only.
    return region & whole;
}

// The region is taken before anything is painted or remembered, and it is returned even when
// empty, in which case the frame stays untouched.
QRegion FrameComposer::compose(const FrameInputs& now, QSize client, qreal dpr) {
    const QRegion changed = changes(now, client, dpr);
    if (!holds(client, dpr) || !holdsView(now.context.view)) {
        // A new QImage starts with undefined pixels, so it needs the full paintFrame. At a ratio
        // of 1.5, a client of 1000 by 600 gets 1500 by 900 device pixels; setting the ratio before
        // painting lets the painter work in client pixels.
        frame_ = QImage(client * dpr, QImage::Format_RGB32);
        frame_.setDevicePixelRatio(dpr);
        paintFrame(frame_, now);
    } else if (!changed.isEmpty()) {
        paintFrameArea(frame_, now, changed);
    }
    // A cell that took another colour shows in the view; a still picture,
    // the common case, is not compared or copied again.
    remember(now, client, changed.intersects(fieldViewBounds(now.context.view)));
    return changed;
}

// Has to record everything changes compares, or the next frame would be measured against stale
// values.
void FrameComposer::remember(const FrameInputs& now, QSize client, bool pictureMayDiffer) {
    const FrameContext& context = now.context;
    composed_ = true;
    client_ = client;
    view_ = context.view;
    // The size test makes sure the buffer is filled after the first frame whatever the region was,
    // since changes reads kCellCount cells from it.
    if (pictureMayDiffer || pixels_.size() != now.pixels.size()) {
        pixels_.assign(now.pixels.begin(), now.pixels.end());
    }
    markers_.clear();
    forEachMarker(now.scene, context.view,
                  [&](int cx, int cy, int r) { markers_.push_back(Marker{cx, cy, r}); });
    hovered_ = context.hoveredControl;
    dragOutline_ = context.dragOutline;
    dragLine_ = context.dragLine;
    tooltipAt_ = context.tooltipAt;
    flags_ = fieldFlagState(now);
    if (context.colourBar != colourBar_) colourBar_ = context.colourBar;
    scaleBar_ = context.scaleBar;
    pointerReadout_ = context.pointerReadout;
    if (context.benchMarks != benchMarks_) benchMarks_ = context.benchMarks;
    status_ = now.status;
    scopeAt_ = scopeShownAt(context);
    // With no scope shown, state and samples return to their empty values, so nothing of an
    // earlier scope is compared later.
    scopeState_ = scopeAt_ ? context.scope->state : ScopeState::NoAudio;
    if (scopeAt_) {
        scopeSamples_.assign(context.scope->samples.begin(), context.scope->samples.end());
    } else {
        scopeSamples_.clear();
    }
}

}  // namespace varn
