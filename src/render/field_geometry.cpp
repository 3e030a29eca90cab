#include "render/field_geometry.hpp"
#include "base/clamp.hpp"

#include <algorithm>

namespace varn {

void ViewGeometry::resize(int clientWidth, int clientHeight) {
    // 16 px from the sidebar, the top and the right edge; the bottom stays
    // 12 px clear of the 36 px status line.
    fieldRect = Rect{264, 16, clientWidth - 16, clientHeight - 48};
    statusRect = Rect{0, clientHeight - kStatusLineHeight, clientWidth, clientHeight};
}

int ViewGeometry::effectiveWidth() const { return std::max(fieldRect.right - fieldRect.left, 1); }

int ViewGeometry::effectiveHeight() const { return std::max(fieldRect.bottom - fieldRect.top, 1); }

bool ViewGeometry::pointInField(int px, int py) const {
    return px >= fieldRect.left && px < fieldRect.right && py >= fieldRect.top &&
           py < fieldRect.bottom;
}

CellCoord ViewGeometry::clientToCell(int px, int py) const {
    const double w = effectiveWidth();
    const double h = effectiveHeight();
    // Conversion toward zero: a point less than a cell left of or above the
    // view lands in column or row 0 even before the clamp.
    const double fx = static_cast<double>(px - fieldRect.left) / w * 192.0;
    const double fy = static_cast<double>(py - fieldRect.top) / h * 116.0;
    return CellCoord{truncClamp(fx, 0, kGridWidth - 1), truncClamp(fy, 0, kGridHeight - 1)};
}

Rect ViewGeometry::cellBlock(CellCoord cell) const {
    // 64-bit products: a 4K view times 192 still fits 32 bits, but a huge
    // window must not wrap.
    const long long w = effectiveWidth();
    const long long h = effectiveHeight();
    return Rect{fieldRect.left + static_cast<int>(w * cell.x / kGridWidth),
                fieldRect.top + static_cast<int>(h * cell.y / kGridHeight),
                fieldRect.left + static_cast<int>(w * (cell.x + 1) / kGridWidth),
                fieldRect.top + static_cast<int>(h * (cell.y + 1) / kGridHeight)};
}

Rect ViewGeometry::cellsOutline(CellCoord a, CellCoord b) const {
    const Rect ra = cellBlock(a);
    const Rect rb = cellBlock(b);
    return Rect{std::min(ra.left, rb.left), std::min(ra.top, rb.top), std::max(ra.right, rb.right),
                std::max(ra.bottom, rb.bottom)};
}

void ViewGeometry::markerCentre(double x, double y, int& cx, int& cy) const {
    // 191 and 115, not 192 and 116: the first and last columns and rows sit on
    // the view's edges.
    cx = fieldRect.left + static_cast<int>(x / 191.0 * effectiveWidth());
    cy = fieldRect.top + static_cast<int>(y / 115.0 * effectiveHeight());
}

}  // namespace varn
