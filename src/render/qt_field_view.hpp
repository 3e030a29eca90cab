#pragma once
// The field view: the pixel buffer stretched into fieldRect inside its frame,
// the guide grid, the source and listener markers and the pending rectangle.

#include <optional>

#include "render/colourise.hpp"
#include "render/field_geometry.hpp"

class QImage;
class QPainter;

namespace varn {

struct Scene;

// Stretches the 192 x 116 pixel buffer onto `dest` (effective size) of an
// RGB32 `frame`, each cell a solid block exactly as ViewGeometry::cellBlock
// maps it, reading the buffer in place. Clipped to the frame.
void stretchCells(QImage& frame, const PixelBuffer& pixels, const ViewGeometry& view);

// Draws the view into `frame` through `painter`, which is active on it: the
// picture, the scene's sources and listener, and a dotted outline around
// `dragOutline` (client pixels, as ViewGeometry::cellsOutline gives) while a
// rectangle is being dragged.
void paintFieldView(QPainter& painter, QImage& frame, const PixelBuffer& pixels,
                    const Scene& scene, const ViewGeometry& view,
                    const std::optional<Rect>& dragOutline);

}  // namespace varn
