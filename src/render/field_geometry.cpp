#include "render/field_geometry.hpp"
#include "base/clamp.hpp"

#include <algorithm>

namespace varn {

int CellAxis::cellAt(long long p) const {
    const long long d = p - origin;
    if (d < 0) return 0;
    // The largest c with floor(pixels * c / perCells) <= d.
    const long long c = ((d + 1) * perCells - 1) / pixels;
    return static_cast<int>(std::min<long long>(c, cells - 1));
}

namespace {

// The field stands 16 px from the sidebar, the top and the right edge (or the
// scope beside it); its bottom stays 12 px clear of the status line.
constexpr int kFieldLeft = kSidebarWidth + 16;
constexpr int kFieldMargin = 16;
constexpr int kFieldBottomGap = 12;

}  // namespace

std::optional<Rect> scopePlace(int clientWidth, int clientHeight) {
    const int statusTop = clientHeight - kStatusLineHeight;
    if (kScopeArea.bottom <= statusTop) return kScopeArea;
    // A short window is still wide for its height, so the field gives up
    // width rather than the scope its size.
    const int right = clientWidth - kFieldMargin;
    const int bottom = statusTop - kFieldBottomGap;
    const Rect beside{right - (kScopeArea.right - kScopeArea.left),
                      bottom - (kScopeArea.bottom - kScopeArea.top), right, bottom};
    // Shown whole or not at all; the window's minimum size leaves it room.
    if (beside.top < kFieldMargin || beside.left - kFieldMargin <= kFieldLeft) return std::nullopt;
    return beside;
}

void ViewGeometry::resize(int clientWidth, int clientHeight) {
    scopeRect = scopePlace(clientWidth, clientHeight);
    const bool besideField = scopeRect && *scopeRect != kScopeArea;
    const int right = besideField ? scopeRect->left - kFieldMargin : clientWidth - kFieldMargin;
    fieldRect = Rect{kFieldLeft, kFieldMargin, right, clientHeight - kStatusLineHeight - kFieldBottomGap};
    statusRect = Rect{0, clientHeight - kStatusLineHeight, clientWidth, clientHeight};
}

Rect ViewGeometry::pictureRect() const {
    if (!squareCells) return fieldRect;
    const long long w = std::max(fieldRect.right - fieldRect.left, 1);
    const long long h = std::max(fieldRect.bottom - fieldRect.top, 1);
    // The width sets the scale and the height follows from it as the rows'
    // last edge: the widest picture whose height, floor(width * 116 / 192),
    // still fits.
    const long long pw = std::min(w, ((h + 1) * kGridWidth - 1) / kGridHeight);
    const long long ph = pw * kGridHeight / kGridWidth;
    const int left = fieldRect.left + static_cast<int>((w - pw) / 2);
    const int top = fieldRect.top + static_cast<int>((h - ph) / 2);
    return Rect{left, top, left + static_cast<int>(pw), top + static_cast<int>(ph)};
}

int ViewGeometry::effectiveWidth() const {
    const Rect p = pictureRect();
    return std::max(p.right - p.left, 1);
}

int ViewGeometry::effectiveHeight() const {
    const Rect p = pictureRect();
    return std::max(p.bottom - p.top, 1);
}

CellAxis ViewGeometry::columns() const {
    return CellAxis{pictureRect().left, effectiveWidth(), kGridWidth, kGridWidth};
}

CellAxis ViewGeometry::rows() const {
    if (squareCells) return CellAxis{pictureRect().top, effectiveWidth(), kGridWidth, kGridHeight};
    return CellAxis{fieldRect.top, effectiveHeight(), kGridHeight, kGridHeight};
}

bool ViewGeometry::pointInField(int px, int py) const {
    const Rect p = pictureRect();
    return px >= p.left && px < p.right && py >= p.top && py < p.bottom;
}

CellCoord ViewGeometry::clientToCell(int px, int py) const {
    if (squareCells) {
        // Exactly the blocks cellBlock hands out, so a click lands in the
        // cell drawn under it.
        return CellCoord{columns().cellAt(px), rows().cellAt(py)};
    }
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
    const CellAxis x = columns();
    const CellAxis y = rows();
    return Rect{x.edge(cell.x), y.edge(cell.y), x.edge(cell.x + 1), y.edge(cell.y + 1)};
}

Rect ViewGeometry::cellsOutline(CellCoord a, CellCoord b) const {
    const Rect ra = cellBlock(a);
    const Rect rb = cellBlock(b);
    return Rect{std::min(ra.left, rb.left), std::min(ra.top, rb.top), std::max(ra.right, rb.right),
                std::max(ra.bottom, rb.bottom)};
}

void ViewGeometry::markerCentre(double x, double y, int& cx, int& cy) const {
    // 191 and 115, not 192 and 116: the first and last columns and rows sit on
    // the picture's edges.
    const Rect p = pictureRect();
    cx = p.left + static_cast<int>(x / 191.0 * effectiveWidth());
    cy = p.top + static_cast<int>(y / 115.0 * effectiveHeight());
}

Point ViewGeometry::cellCentre(CellCoord cell) const {
    const Rect r = cellBlock(cell);
    return Point{(r.left + r.right - 1) / 2, (r.top + r.bottom - 1) / 2};
}

}  // namespace varn
