#pragma once
// The acoustic view's colour bar: a title, the ramp as a vertical strip (two
// for the signed pressure) ticked every 10 dB, and the reference line under
// it where that fits. It sits in the margin right of a picture of square
// cells when the margin holds it, else on a dark backing over the picture's
// right edge; either way inside the field rectangle, low enough to leave the
// field's flags in its top right corner clear.

#include <QRect>

#include "render/acoustic_colours.hpp"
#include "render/field_geometry.hpp"

class QPainter;

namespace varn {

struct LabFonts;

// The client pixels the bar may ink (empty when the view has no room for it).
QRect colourBarBounds(const ViewGeometry& view, const LabFonts& fonts, const ColourBar& bar);

void paintColourBar(QPainter& painter, const ViewGeometry& view, const LabFonts& fonts,
                    const ColourBar& bar);

}  // namespace varn
