#include "support/editing_rules.hpp"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "scene/scene.hpp"
#include "scene/wall_grid.hpp"

namespace varn::testing {

namespace {

// Empty sidebar space, left of the field and below every control.
constexpr Point kOutsideField{120, 700};

constexpr int kFreehand = static_cast<int>(ToolKind::WallFreehand);
constexpr int kEraser = static_cast<int>(ToolKind::Eraser);
constexpr int kRectangle = static_cast<int>(ToolKind::WallRectangle);
constexpr int kSource = static_cast<int>(ToolKind::PlaceSource);

const WallCell& cellAt(EditingDriver& d, CellCoord c) { return d.scene().grid[cellIndex(c.x, c.y)]; }

// Chooses the points of the events: the middle of a cell, and its right
// neighbour pixel for a move that would repeat the last point (a window
// drops a move to where the pointer already is). A press or release in the
// cell of the last event stays on its point, so no move comes first.
class Pointer {
public:
    explicit Pointer(EditingDriver& driver) : d_(driver) {}

    void press(CellCoord c) { d_.press(record(stay(c), c)); }
    void release(CellCoord c) { d_.release(record(stay(c), c)); }
    void move(CellCoord c) {
        Point p = middle(c);
        if (inField() && lastCell_ == c && last_.x == p.x && last_.y == p.y) p.x += 1;
        d_.move(record(p, c));
    }
    void moveOutside() {
        d_.move(kOutsideField);
        lastCell_ = CellCoord{-1, -1};
    }
    // Whether the last event was inside the field, its cell, and the last
    // point inside the field (valid once there was one).
    bool inField() const { return lastCell_.x >= 0; }
    CellCoord lastCell() const { return lastCell_; }
    bool wasInside() const { return wasInside_; }
    Point lastInside() const { return last_; }

private:
    Point middle(CellCoord c) const {
        const Rect r = d_.cellBlock(c);
        return {(r.left + r.right - 1) / 2, (r.top + r.bottom - 1) / 2};
    }
    Point stay(CellCoord c) const { return inField() && lastCell_ == c ? last_ : middle(c); }
    Point record(Point p, CellCoord c) {
        last_ = p;
        lastCell_ = c;
        wasInside_ = true;
        return p;
    }

    EditingDriver& d_;
    Point last_{-1, -1};
    CellCoord lastCell_{-1, -1};  // (-1, -1) before the first event and outside the field
    bool wasInside_ = false;
};

// ---- Eraser ----------------------------------------------------------------

struct Stroke {
    enum Kind { Press, Move, Outside, Release } kind;
    CellCoord cell{};
};

struct EraserCase {
    const char* name;
    int x0, x1, y0, y1;  // the walls before, inclusive
    MaterialId material;
    double thickness;
    std::vector<Stroke> strokes;
    Cells erased;
};

const std::vector<EraserCase> kEraserCases = {
    {"a block, leaving the field and coming back",
     8, 12, 8, 12, kGlass, 2.5,
     {{Stroke::Press, {10, 10}}, {Stroke::Move, {11, 10}}, {Stroke::Outside},
      {Stroke::Move, {12, 12}}, {Stroke::Release, {12, 12}}},
     {{10, 10}, {11, 10}, {12, 12}}},
    {"a row, released where the stroke ended",
     8, 12, 10, 10, kConcrete, 1.0,
     {{Stroke::Press, {10, 10}}, {Stroke::Move, {11, 10}}, {Stroke::Release, {11, 10}}},
     {{10, 10}, {11, 10}}},
};

}  // namespace

void checkEraserCases(EditingDriver& d) {
    for (const EraserCase& c : kEraserCases) {
        SCOPED_TRACE(c.name);
        d.clearScene();
        d.select(kToolPicker, kEraser);
        paintWallRect(d.scene().grid, c.x0, c.x1, c.y0, c.y1, c.material, c.thickness);
        Cells expected = wallCells(d.scene());
        for (const auto& e : c.erased) expected.erase(e);

        Pointer pointer(d);
        for (const Stroke& s : c.strokes) {
            switch (s.kind) {
                case Stroke::Press:
                    pointer.press(s.cell);
                    EXPECT_FALSE(cellAt(d, s.cell).isWall) << "erased at the press";
                    EXPECT_EQ(cellAt(d, s.cell).material, c.material) << "erasing keeps the material";
                    EXPECT_EQ(cellAt(d, s.cell).thickness, 0.2);
                    break;
                case Stroke::Move: pointer.move(s.cell); break;
                case Stroke::Outside: pointer.moveOutside(); break;
                case Stroke::Release: pointer.release(s.cell); break;
            }
        }
        EXPECT_EQ(wallCells(d.scene()), expected);
    }
}

// ---- Material and thickness at the moment of painting ------------------------

namespace {

struct PaintMomentCase {
    int materialSelection;
    int thicknessPosition;
    MaterialId material;
    double thickness;
};

// One freehand stroke along a row, the sidebar changed before each cell: the
// first cell by the press, the rest by moves.
constexpr PaintMomentCase kPaintMomentCases[] = {
    {1, 50, kGlass, 1.525},
    {-1, 100, kConcrete, 3.0},  // nothing selected: Concrete
    {-1, 0, kConcrete, 0.05},
    {0, 100, kConcrete, 3.0},
    {2, 18, kWood, 0.581},
    {5, 18, kWood, 0.581},  // past the end: Wood (a plain value only)
};

}  // namespace

void checkPaintMomentCases(EditingDriver& d) {
    d.clearScene();
    d.select(kToolPicker, kFreehand);
    Pointer pointer(d);
    std::vector<std::pair<CellCoord, const PaintMomentCase*>> painted;
    for (const PaintMomentCase& c : kPaintMomentCases) {
        if (!d.canSelect(kMaterialPicker, c.materialSelection)) continue;
        SCOPED_TRACE(c.materialSelection);
        d.select(kMaterialPicker, c.materialSelection);
        d.setSlider(kThicknessSlider, c.thicknessPosition);
        const CellCoord cell{5 + static_cast<int>(painted.size()), 5};
        if (painted.empty()) {
            pointer.press(cell);
        } else {
            pointer.move(cell);
        }
        EXPECT_TRUE(cellAt(d, cell).isWall);
        EXPECT_EQ(cellAt(d, cell).material, c.material);
        EXPECT_DOUBLE_EQ(cellAt(d, cell).thickness, c.thickness);
        painted.emplace_back(cell, &c);
    }
    ASSERT_FALSE(painted.empty());
    pointer.release(painted.back().first);
    for (const auto& [cell, c] : painted) {
        EXPECT_EQ(cellAt(d, cell).material, c->material) << "earlier cells keep their values";
        EXPECT_DOUBLE_EQ(cellAt(d, cell).thickness, c->thickness);
    }

    // The rectangle reads both at its release.
    d.select(kToolPicker, kRectangle);
    d.select(kMaterialPicker, kWood);
    d.setSlider(kThicknessSlider, 18);
    pointer.press({10, 10});
    d.select(kMaterialPicker, kGlass);
    d.setSlider(kThicknessSlider, 100);
    pointer.release({11, 10});
    for (int x : {10, 11}) {
        EXPECT_EQ(cellAt(d, {x, 10}).material, kGlass);
        EXPECT_EQ(cellAt(d, {x, 10}).thickness, 3.0);
    }
}

// ---- Tooltip dwell -----------------------------------------------------------

namespace {

constexpr CellCoord kWall{50, 50};

struct DwellStep {
    enum Kind { Move, Press, Release, Outside, EraseWall } kind;
    CellCoord cell{};
    int events = 1;       // Move: this many moves in the cell; all but the last leave it hidden
    bool visible = false;  // after the step
    int dwell = -1;       // after the step; -1: not looked at
};

// One pointer's path with the Sound source tool (no tool paints), a wall at
// kWall. After every step the hover cell and the pointer are also checked:
// the cell of the last event in the field, or none outside it, and the last
// point inside the field.
const DwellStep kDwellSteps[] = {
    {DwellStep::Move, kWall, 16, false, 15},  // any pixel of the same cell counts
    {DwellStep::Move, kWall, 1, true},        // the 17th event
    {DwellStep::Move, {51, 50}, 1, false, 0},
    {DwellStep::Move, kWall, 16, false, 15},
    {DwellStep::Press, kWall, 1, true, 16},  // a press is an event too
    {DwellStep::Outside, {}, 1, false, 0},
    {DwellStep::Move, {60, 60}, 20, false, 19},  // not a wall: never shown
    {DwellStep::Release, {60, 60}, 1, false, 20},
    {DwellStep::Move, kWall, 17, true, 16},
    {DwellStep::EraseWall, kWall},  // hidden at the next event, not before
    {DwellStep::Move, kWall, 1, false, 17},
};

}  // namespace

void checkTooltipDwellSteps(EditingDriver& d) {
    d.clearScene();
    d.select(kToolPicker, kSource);
    paintWallCell(d.scene().grid, kWall.x, kWall.y, kConcrete, 1.0);
    Pointer pointer(d);
    int stepNumber = 0;
    for (const DwellStep& s : kDwellSteps) {
        SCOPED_TRACE(::testing::Message() << "step " << ++stepNumber);
        switch (s.kind) {
            case DwellStep::Move:
                for (int i = 0; i < s.events; ++i) {
                    pointer.move(s.cell);
                    if (i + 1 < s.events) {
                        EXPECT_FALSE(d.hover().tooltipVisible) << "event " << i + 1;
                    }
                }
                break;
            case DwellStep::Press: pointer.press(s.cell); break;
            case DwellStep::Release: pointer.release(s.cell); break;
            case DwellStep::Outside: pointer.moveOutside(); break;
            case DwellStep::EraseWall:
                eraseWallCell(d.scene().grid, s.cell.x, s.cell.y);
                continue;
        }
        const HoverState& hover = d.hover();
        EXPECT_EQ(hover.tooltipVisible, s.visible);
        if (s.dwell >= 0) {
            EXPECT_EQ(hover.dwellCount, s.dwell);
        }
        const CellCoord hoverCell = pointer.inField() ? pointer.lastCell() : CellCoord{-1, -1};
        EXPECT_EQ(hover.hoverCell, hoverCell);
        ASSERT_TRUE(pointer.wasInside());
        EXPECT_EQ(hover.pointerX, pointer.lastInside().x) << "the last inside point is kept";
        EXPECT_EQ(hover.pointerY, pointer.lastInside().y);
    }
}

Cells wallCells(const Scene& scene) {
    Cells cells;
    for (int y = 0; y < kGridHeight; ++y) {
        for (int x = 0; x < kGridWidth; ++x) {
            if (scene.grid[cellIndex(x, y)].isWall) cells.insert({x, y});
        }
    }
    return cells;
}

}  // namespace varn::testing
