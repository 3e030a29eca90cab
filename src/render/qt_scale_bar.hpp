#pragma once
// The acoustic view's units on the field: a scale bar of a round length with
// its label on a dark backing in the picture's lower-left corner, and above
// it, while the pointer is over the field, the hovered cell's centre in
// metres. The heat map has no physical scale and shows neither.

#include <QRect>
#include <QString>

#include "base/grid.hpp"
#include "render/field_geometry.hpp"

class QPainter;

namespace varn {

struct LabFonts;

struct ScaleBar {
    double metresPerCell = 0.0;
    friend bool operator==(const ScaleBar&, const ScaleBar&) = default;
};

// The hovered cell, read out above the scale bar.
struct PointerReadout {
    CellCoord cell;
    double metresPerCell = 0.0;
    friend bool operator==(const PointerReadout&, const PointerReadout&) = default;
};

// The bar's length in metres: 1 m, else 2 m or 0.5 m, else 5, 0.2, 10 or
// 0.1 m, whichever first comes out 60 to 160 pixels long at the picture's
// cell size; 0 when none does.
double scaleBarMetres(const ViewGeometry& view, const ScaleBar& bar);
// Those metres in pixels, rounded to the nearest.
int scaleBarPixels(const ViewGeometry& view, const ScaleBar& bar);

// "x 3.21 m, y 1.05 m": the cell's centre from the picture's left and top edges.
QString pointerReadoutText(const PointerReadout& readout);

// The client pixels each may ink (empty when the picture has no room).
QRect scaleBarBounds(const ViewGeometry& view, const LabFonts& fonts, const ScaleBar& bar);
QRect pointerReadoutBounds(const ViewGeometry& view, const LabFonts& fonts,
                           const PointerReadout& readout);

void paintScaleBar(QPainter& painter, const ViewGeometry& view, const LabFonts& fonts,
                   const ScaleBar& bar);
void paintPointerReadout(QPainter& painter, const ViewGeometry& view, const LabFonts& fonts,
                         const PointerReadout& readout);

}  // namespace varn
