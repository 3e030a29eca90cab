#pragma once
// The window's frame, kept between paints and brought up to date by
// repainting only the pixels whose picture changed: the sidebar's texts and
// a status line that says the same are not drawn again, and of the field
// view only the cells that took another colour, the markers that moved and
// the overlays that came, went or moved.

#include <cstdint>
#include <optional>
#include <vector>

#include <QImage>
#include <QRegion>
#include <QSize>

#include "render/qt_frame.hpp"

namespace varn {

class FrameComposer {
public:
    // The client pixels in which the frame held differs from paintFrame's
    // picture of `now` at this client size and pixel ratio: all of them
    // while it holds no frame of that size.
    QRegion changes(const FrameInputs& now, QSize client, qreal dpr) const;

    // Repaints those pixels and returns them; the frame then equals
    // paintFrame's picture of `now` at every pixel.
    QRegion compose(const FrameInputs& now, QSize client, qreal dpr);

    // RGB32, the client size at the ratio given to compose.
    const QImage& frame() const { return frame_; }

private:
    struct Marker {
        int cx = 0;
        int cy = 0;
        int r = 0;
        friend bool operator==(const Marker&, const Marker&) = default;
    };

    bool holds(QSize client, qreal dpr) const;
    bool holdsView(const ViewGeometry& view) const;
    bool sameMarkers(const FrameInputs& now) const;
    QRegion markerBounds() const;
    QRegion changedCells(const PixelBuffer& pixels, const ViewGeometry& view) const;
    void remember(const FrameInputs& now, QSize client, bool pictureMayDiffer);

    QImage frame_;
    bool composed_ = false;
    // What frame_ shows.
    QSize client_;
    ViewGeometry view_;
    PixelBuffer pixels_;
    std::vector<Marker> markers_;
    std::optional<Rect> hovered_;
    std::optional<Rect> dragOutline_;
    std::optional<Segment> dragLine_;
    std::optional<Point> tooltipAt_;
    FieldFlagState flags_;
    StatusValues status_;
    std::optional<Rect> scopeAt_;
    ScopeState scopeState_ = ScopeState::NoAudio;
    std::vector<std::int16_t> scopeSamples_;
    std::optional<ColourBar> colourBar_;
    std::optional<ScaleBar> scaleBar_;
    std::optional<PointerReadout> pointerReadout_;
    BenchMarks benchMarks_;
};

}  // namespace varn
