#pragma once
// How window pixels and grid cells relate: the field and status rectangles
// and the mappings between points, cells, cell blocks and marker centres.
// Plain integer and double arithmetic, no window needed.

#include "base/grid.hpp"

namespace varn {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;   // exclusive
    int bottom = 0;  // exclusive
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    int x = 0;
    int y = 0;
};

// The status line's band along the bottom of the client area.
inline constexpr int kStatusLineHeight = 36;

struct ViewGeometry {
    Rect fieldRect{264, 96, 1268, 780};  // until the first resize
    Rect statusRect{0, 0, 0, 0};

    // The window's client area changed to width x height.
    void resize(int clientWidth, int clientHeight);

    // Effective size: never below 1, so a degenerate rectangle maps safely.
    int effectiveWidth() const;
    int effectiveHeight() const;

    bool pointInField(int px, int py) const;
    CellCoord clientToCell(int px, int py) const;
    // The pixels cell (column, row) covers, right and bottom exclusive.
    Rect cellBlock(CellCoord cell) const;
    // The pixels of the rectangle of cells with corners a and b, whichever
    // corner came first: the outermost pixels of the two corner blocks.
    Rect cellsOutline(CellCoord a, CellCoord b) const;
    // Where a marker for an entity at (x, y) in cell units is centred.
    void markerCentre(double x, double y, int& cx, int& cy) const;
};

}  // namespace varn
