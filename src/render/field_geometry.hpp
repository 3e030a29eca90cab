#pragma once
// How window pixels and grid cells relate: the field and status rectangles
// and the mappings between points, cells, cell blocks and marker centres.
// Plain integer and double arithmetic, no window needed.
//
// The listener scope has its place in the sidebar below the scene buttons; a
// window too short for that (a laptop's screen) has it beside the field's
// lower right corner instead, and the field gives way to it.
//
// The picture fills the field rectangle, each axis stretched on its own, or,
// with squareCells, keeps the grid's 192:116 shape: as large as fits, centred,
// with the field's background in the margins. Every mapping goes through the
// picture's rectangle, so clicks, markers, outlines and the picture agree.

#include <optional>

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

// A straight line between two points, as a wall line being dragged shows.
struct Segment {
    Point from;
    Point to;
    friend bool operator==(const Segment& a, const Segment& b) {
        return a.from.x == b.from.x && a.from.y == b.from.y && a.to.x == b.to.x && a.to.y == b.to.y;
    }
};

// The status line's band along the bottom of the client area.
inline constexpr int kStatusLineHeight = 36;

// The sidebar panel's width, its separator the last column.
inline constexpr int kSidebarWidth = 248;

// The listener scope's place in the sidebar, below the scene buttons.
inline constexpr Rect kScopeArea{14, 630, 234, 780};

// Where the scope stands in a client area of width x height: its place in the
// sidebar when the status line leaves that whole, else right of the field,
// level with the field's bottom; nowhere when neither holds it whole.
std::optional<Rect> scopePlace(int clientWidth, int clientHeight);

// The pixel edges of the cells along one axis: edge i (i = 0 .. cells on the
// axis) lies at origin + floor(pixels * i / perCells). Stretched, the axis'
// own length spans its own cell count; with square cells both axes take the
// width's scale, so a column and a row of the same index are equally wide.
struct CellAxis {
    int origin = 0;
    long long pixels = 1;
    long long perCells = 1;
    int cells = 1;

    int edge(int i) const { return origin + static_cast<int>(pixels * i / perCells); }
    // The cell whose block holds pixel p: edge(c) <= p < edge(c + 1), clamped
    // to the axis' cells.
    int cellAt(long long p) const;
};

struct ViewGeometry {
    Rect fieldRect{264, 96, 1268, 780};  // until the first resize
    Rect statusRect{0, 0, 0, 0};
    std::optional<Rect> scopeRect = kScopeArea;  // scopePlace of the client size
    // Off: the picture is stretched over the whole field rectangle.
    bool squareCells = false;

    // The window's client area changed to width x height.
    void resize(int clientWidth, int clientHeight);

    // Where the cells are drawn: fieldRect itself unless squareCells.
    Rect pictureRect() const;

    // The picture's effective size: never below 1, so a degenerate rectangle
    // maps safely.
    int effectiveWidth() const;
    int effectiveHeight() const;

    CellAxis columns() const;
    CellAxis rows() const;

    // Inside the picture (the letterbox margins are not part of the field).
    bool pointInField(int px, int py) const;
    CellCoord clientToCell(int px, int py) const;
    // The pixels cell (column, row) covers, right and bottom exclusive.
    Rect cellBlock(CellCoord cell) const;
    // The pixels of the rectangle of cells with corners a and b, whichever
    // corner came first: the outermost pixels of the two corner blocks.
    Rect cellsOutline(CellCoord a, CellCoord b) const;
    // The middle pixel of the cell's block (the upper-left of the four
    // middle ones when its sides are even): where lines between cells end.
    Point cellCentre(CellCoord cell) const;
    // Where a marker for an entity at (x, y) in cell units is centred.
    void markerCentre(double x, double y, int& cx, int& cy) const;
};

}  // namespace varn
