#pragma once
// The field view: the pixel buffer drawn into the picture rectangle inside its frame,
// the guide grid, the source and listener markers and the pending rectangle.

#include <functional>
#include <optional>

#include <QRect>

#include "render/colourise.hpp"
#include "render/field_geometry.hpp"

class QImage;
class QPainter;
class QRegion;

namespace varn {

struct Scene;

// Stretches the 192 x 116 pixel buffer onto the view's picture rectangle
// (effective size) of an RGB32 `frame`, each cell a solid block exactly as ViewGeometry::cellBlock
// maps it, reading the buffer in place. Writes only the frame's device
// pixels inside `within` (all of them when it is null).
void stretchCells(QImage& frame, const PixelBuffer& pixels, const ViewGeometry& view,
                  const QRegion* within = nullptr);

// The view's pixels with the markers that overhang its edges (client pixels).
QRect fieldViewBounds(const ViewGeometry& view);

// Draws the view into `frame` through `painter`, which is active on it: the
// picture, the scene's sources and listener, and a dotted outline around
// `dragOutline` (client pixels, as ViewGeometry::cellsOutline gives) while a
// rectangle is being dragged. With `within` (device pixels, the painter
// clipped to it) the picture is written only there. `beneathMarkers` draws
// over the picture but under the markers, so a source or the listener is
// never hidden by it.
void paintFieldView(QPainter& painter, QImage& frame, const PixelBuffer& pixels,
                    const Scene& scene, const ViewGeometry& view,
                    const std::optional<Rect>& dragOutline, const QRegion* within = nullptr,
                    const std::function<void()>& beneathMarkers = {});

// The box a marker of radius `r` centred at (cx, cy) may ink, its pen included.
QRect markerBounds(int cx, int cy, int r);
inline constexpr int kSourceMarkerRadius = 7;
inline constexpr int kListenerMarkerRadius = 8;

}  // namespace varn
