// The five left-button tools, the wall-tooltip dwell and the control highlight
// decision, driven through the handlers with a fresh Scene and plain sidebar values.

#include "app/pointer_tools.hpp"
#include "app/sidebar.hpp"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "support/editing_rules.hpp"
#include "support/fake_controls.hpp"
#include "scene/scene.hpp"

namespace varn {
namespace {

using testing::Cells;
using testing::wallCells;

// In this unnamed namespace the plain name Point means this pixel pair; PlainDriver spells out
// varn::Point for its base class's signatures and rebuilds the pair from x and y.
struct Point {
    int x;
    int y;
};

// Left of the field, over the sidebar: clientToCell still maps it to a cell
// (0, 74), so any effect there would show in the grid.
constexpr Point kSidebarPoint{100, 500};
// Right of the field; maps to column 191.
constexpr Point kRightOfField{1250, 400};

// Both ends are inclusive: block(3, 10, 5, 8) is 8 columns by 4 rows, 32 cells, and equal ends
// give a single cell. The smaller bound must come first, or the set is empty.
Cells block(int x0, int x1, int y0, int y1) {
    Cells cells;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) cells.insert({x, y});
    }
    return cells;
}

class PointerTools : public ::testing::Test {
public:
    // The pixel points written out in the tests hold for this client size, so changing it means
    // working them out again. googletest builds a new fixture for each test, so no drag or wall
    // carries over.
    void SetUp() override { view.resize(1264, 821); }

    // The middle of the cell's pixel block, so the point maps back to the cell.
    Point pointOf(CellCoord cell) const {
        // right and bottom are exclusive, hence the - 1: a block with left 10 and right 15 covers
        // pixels 10 to 14 and gives 12.
        const Rect r = view.cellBlock(cell);
        return {(r.left + r.right - 1) / 2, (r.top + r.bottom - 1) / 2};
    }
    void pressAt(Point p) { onPointerDown(scene, state, view, controls, p.x, p.y); }
    // control is the id of the control under the pointer, 0 for none. The drag tests leave it at 0
    // and ignore the result; the hover test reads it.
    ControlHoverResult moveTo(Point p, int control = 0) {
        return onPointerMove(scene, state, view, controls, p.x, p.y, control);
    }
    void releaseAt(Point p) { onPointerUp(scene, state, view, controls, p.x, p.y); }
    void press(CellCoord c) { pressAt(pointOf(c)); }
    void move(CellCoord c) { moveTo(pointOf(c)); }
    void release(CellCoord c) { releaseAt(pointOf(c)); }

    bool dragIdle() const { return !state.drag.buttonDown && !state.drag.startedInField; }

    Scene scene;
    InteractionState state;
    ViewGeometry view;
    testing::FakeControls controls;
};

// The other tests name cells and go through pointOf, so they rest on this round trip, checked at
// two opposite corners and one inner cell.
TEST_F(PointerTools, CellPointsMapBackToTheirCells) {
    for (CellCoord c : {CellCoord{0, 0}, CellCoord{10, 5}, CellCoord{191, 115}}) {
        const Point p = pointOf(c);
        ASSERT_TRUE(view.pointInField(p.x, p.y));
        ASSERT_EQ(view.clientToCell(p.x, p.y), c);
    }
}

// No tool is selected here, so the start value in the fake controls must already be the rectangle.
TEST_F(PointerTools, RectangleWallsEveryCellBetweenPressAndRelease) {
    struct Case {
        CellCoord pressCell;
        std::vector<CellCoord> moves;
        CellCoord releaseCell;
        Cells expected;
    };
    // The corners may come in either order, and the release cell decides, not the last move: in
    // the second case the move to (50, 50) leaves no trace. A press and release in one cell still
    // builds that cell.
    const Case cases[] = {
        {{10, 5}, {}, {3, 8}, block(3, 10, 5, 8)},
        {{3, 8}, {{50, 50}}, {10, 5}, block(3, 10, 5, 8)},
        {{40, 60}, {}, {40, 60}, block(40, 40, 60, 60)},
        {{0, 115}, {{20, 20}, {1, 1}}, {191, 114}, block(0, 191, 114, 115)},
    };
    for (const Case& c : cases) {
        Scene fresh;
        // Just the grid is renewed between cases; the drag state carries on, so each case also
        // relies on the one before having ended its drag.
        scene.grid = fresh.grid;
        press(c.pressCell);
        for (CellCoord m : c.moves) move(m);
        EXPECT_TRUE(wallCells(scene).empty()) << "nothing is built before the release";
        release(c.releaseCell);
        EXPECT_EQ(wallCells(scene), c.expected);
        EXPECT_TRUE(dragIdle());
    }
    // Start-up sidebar: Wood at thickness slider 18.
    const WallCell& cell = scene.grid[cellIndex(191, 115)];
    // The grid still holds the last case's walls, rows 114 and 115, so this corner cell is one of
    // them.
    EXPECT_EQ(cell.material, 2);
    EXPECT_DOUBLE_EQ(cell.thickness, sliderValue(18, 0, 100, 0.05, 3));
}

TEST_F(PointerTools, ReleaseOutsideTheFieldEndsTheGestureWithNoEffect) {
    // These tools take effect at the release. Freehand (1) and the eraser (2) already act at the
    // press, so the checks for an untouched scene would not suit them.
    for (int tool : {0, 3, 4}) {
        for (Point outside : {kSidebarPoint, kRightOfField, Point{700, 800}}) {
            controls.toolSelection = tool;
            press({10, 10});
            move({20, 20});
            moveTo(outside);
            // currentCell stays inside the field, yet the release must go by its own point;
            // finishing at currentCell would build or place something here.
            EXPECT_EQ(state.drag.currentCell, (CellCoord{20, 20})) << "keeps the last inside cell";
            releaseAt(outside);
            EXPECT_TRUE(dragIdle());
            EXPECT_TRUE(wallCells(scene).empty()) << "tool " << tool;
            EXPECT_TRUE(scene.sources.empty()) << "tool " << tool;
            EXPECT_FALSE(scene.listener.present) << "tool " << tool;
            // A later release inside has no drag to finish.
            release({20, 20});
            EXPECT_TRUE(wallCells(scene).empty());
            EXPECT_FALSE(scene.listener.present);
        }
    }
}

TEST_F(PointerTools, PressOutsideTheFieldChangesNothing) {
    for (int tool : {0, 1, 2, 3, 4}) {
        controls.toolSelection = tool;
        // Material 0 differs from the start-up material 2, so a freehand press taking effect here
        // would show as a changed material, and an eraser press as a missing wall.
        paintWallCell(scene.grid, 0, 74, 0, 1.0);  // under the sidebar point's cell
        const Cells before = wallCells(scene);
        pressAt(kSidebarPoint);
        EXPECT_TRUE(dragIdle());
        // The button went down outside, so entering the field afterwards must not start a drag,
        // not even for freehand, which paints on moves.
        move({30, 30});
        release({30, 30});
        EXPECT_EQ(wallCells(scene), before) << "tool " << tool;
        EXPECT_EQ(scene.grid[cellIndex(0, 74)].material, 0) << "not repainted";
        EXPECT_TRUE(scene.sources.empty());
        EXPECT_FALSE(scene.listener.present);
    }
}

TEST_F(PointerTools, SourceGoesToTheReleaseCellWithTheSliderTone) {
    controls.toolSelection = 3;
    controls.sliderPositions[kFreqSlider] = 50;
    controls.sliderPositions[kAmpSlider] = 0;
    press({20, 30});
    move({25, 35});
    controls.sliderPositions[kFreqSlider] = 100;  // read at the release, not the press
    release({40, 50});
    ASSERT_EQ(scene.sources.size(), 1u);
    EXPECT_EQ(scene.sources[0].x, 40);
    EXPECT_EQ(scene.sources[0].y, 50);
    EXPECT_EQ(scene.sources[0].frequency, 1600);
    EXPECT_EQ(scene.sources[0].amplitude, 0.05);
    ASSERT_TRUE(scene.listener.present);
    // Placing a source in a scene without a listener also puts one at the middle of the grid: 192
    // / 2 = 96 and 116 / 2 = 58.
    EXPECT_EQ(scene.listener.x, 96);
    EXPECT_EQ(scene.listener.y, 58);

    // With a listener present it stays where it is.
    controls.toolSelection = 4;
    press({5, 6});
    release({7, 8});
    EXPECT_EQ(scene.listener.x, 7);
    EXPECT_EQ(scene.listener.y, 8);
    controls.toolSelection = 3;
    press({100, 100});
    release({100, 100});
    ASSERT_EQ(scene.sources.size(), 2u);
    EXPECT_EQ(scene.listener.x, 7);
    EXPECT_EQ(scene.listener.y, 8);
}

TEST_F(PointerTools, FreehandPaintsOnlyReportedCellsInsideTheField) {
    controls.toolSelection = 1;
    press({10, 10});
    EXPECT_EQ(wallCells(scene), (Cells{{10, 10}})) << "painted at the press";
    move({15, 10});  // the cells in between stay empty
    // Both outside points map to edge cells, so painting without the field check would add a wall
    // in column 0 or 191. The drag itself survives the trip: the move to (12, 40) paints again.
    moveTo(kSidebarPoint);
    moveTo(kRightOfField);
    move({12, 40});
    // Freehand paints on the press and on moves, not on the release, so (13, 41) is missing from
    // the expected set.
    release({13, 41});
    EXPECT_EQ(wallCells(scene), (Cells{{10, 10}, {15, 10}, {12, 40}}));
    move({50, 50});  // no button: a plain move paints nothing
    EXPECT_EQ(wallCells(scene).size(), 3u);
}

TEST_F(PointerTools, ToolSelectionOutsideTheListIsClamped) {
    controls.toolSelection = -1;  // nothing selected: the rectangle
    press({1, 1});
    release({2, 2});
    EXPECT_EQ(wallCells(scene), block(1, 2, 1, 2));

    controls.toolSelection = static_cast<int>(kToolItems.size());  // past the end: the listener
    press({30, 30});
    release({31, 32});
    EXPECT_TRUE(scene.listener.present);
    EXPECT_EQ(scene.listener.x, 31);
    EXPECT_EQ(scene.listener.y, 32);
    // The four cells are the 2 by 2 rectangle from the first half; the clamped listener tool added
    // no wall.
    EXPECT_EQ(wallCells(scene).size(), 4u);
}

// The shared editing rules through the handlers, the sidebar as plain values.
class PlainDriver : public testing::EditingDriver {
public:
    // Keeps a reference to the running test, so the driver must not outlive it; the tests create
    // it as a local.
    explicit PlainDriver(PointerTools& t) : t_(t) {}
    Scene& scene() override { return t_.scene; }
    // Replaces the scene alone. Hover, drag, slider and picker values stay as the previous steps
    // left them.
    void clearScene() override { t_.scene = Scene{}; }
    const HoverState& hover() override { return t_.state.hover; }
    Rect cellBlock(CellCoord cell) const override { return t_.view.cellBlock(cell); }
    bool canSelect(ControlId, int) const override { return true; }
    // Any id other than kToolPicker sets the material, so callers should pass one of the two
    // pickers.
    void select(ControlId picker, int selection) override {
        (picker == kToolPicker ? t_.controls.toolSelection : t_.controls.materialSelection) =
            selection;
    }
    void setSlider(ControlId slider, int position) override {
        t_.controls.sliderPositions[slider] = position;
    }
    void press(varn::Point p) override { t_.pressAt({p.x, p.y}); }
    void move(varn::Point p) override { t_.moveTo({p.x, p.y}); }
    void release(varn::Point p) override { t_.releaseAt({p.x, p.y}); }

private:
    PointerTools& t_;
};

TEST_F(PointerTools, EraserRule) {
    PlainDriver driver(*this);
    testing::checkEraserCases(driver);
}

TEST_F(PointerTools, EraserReleaseAloneErasesNothing) {
    for (const auto& [x, y] : block(8, 12, 8, 12)) paintWallCell(scene.grid, x, y, kGlass, 2.5);
    controls.toolSelection = 2;
    press({10, 10});
    release({8, 8});
    // Of the 25 glass cells just the pressed one goes; the release cell (8, 8) stays, where the
    // rectangle tool would have covered both corners.
    Cells expected = block(8, 12, 8, 12);
    expected.erase({10, 10});
    EXPECT_EQ(wallCells(scene), expected);
}

TEST_F(PointerTools, WallsTakeMaterialAndThicknessAtTheMomentOfPainting) {
    PlainDriver driver(*this);
    testing::checkPaintMomentCases(driver);
}

TEST_F(PointerTools, TooltipDwell) {
    PlainDriver driver(*this);
    testing::checkTooltipDwellSteps(driver);
}

TEST_F(PointerTools, PressWhileDraggingRestartsTheDrag) {
    press({10, 10});
    press({20, 20});
    release({21, 21});
    // The second press replaces the start cell: 2 by 2 cells from (20, 20), not the 12 by 12 that
    // a start at (10, 10) would give.
    EXPECT_EQ(wallCells(scene), block(20, 21, 20, 21));
}

TEST_F(PointerTools, EnteringEachControlRequestsTheSoundOnce) {
    // The main window's status line starts at y = 785.
    const Point open{40, 569};
    const Point room{100, 569};
    struct Step {
        Point point;
        int control;
        bool sound;
        bool repaint;
        int hovered;
    };
    // Order matters, as each step starts from the hoveredControl the one before left. A repaint
    // follows any change, leaving included, while the sound needs a newly entered control. At x
    // 249 the mute box id is passed but the point is outside the sidebar band, so it counts as
    // leaving.
    const Step steps[] = {
        {open, kOpenButton, true, true, kOpenButton},
        {Point{42, 570}, kOpenButton, false, false, kOpenButton},
        {room, kRoomButton, true, true, kRoomButton},
        {Point{101, 570}, kRoomButton, false, false, kRoomButton},
        {Point{72, 569}, 0, false, true, 0},  // the gap between two buttons
        {Point{72, 570}, 0, false, false, 0},
        {room, kRoomButton, true, true, kRoomButton},
        {Point{700, 400}, 0, false, true, 0},  // into the field
        {Point{700, 400}, 0, false, false, 0},
        {Point{248, 300}, kMuteBox, true, true, kMuteBox},  // x 248 is still the sidebar band
        {Point{249, 300}, kMuteBox, false, true, 0},
        {Point{800, 790}, 0, false, false, 0},  // the status line holds no control
        {Point{800, 785}, kDemoButton, true, true, kDemoButton},
        {Point{800, 784}, kDemoButton, false, true, 0},
        {Point{30, 30}, 42, false, false, 0},  // not one of ours
    };
    for (const Step& s : steps) {
        const ControlHoverResult r = moveTo(s.point, s.control);
        EXPECT_EQ(r.playSound, s.sound) << s.point.x << "," << s.point.y;
        EXPECT_EQ(r.repaintAll, s.repaint) << s.point.x << "," << s.point.y;
        EXPECT_EQ(state.hoveredControl, s.hovered) << s.point.x << "," << s.point.y;
    }
}

TEST_F(PointerTools, ControlHoverBeforeTheFirstResizeCoversTheWholeWindow) {
    // statusRect is (0, 0, 0, 0) until the first resize: every y is "in the status line".
    ViewGeometry initial;
    int hovered = 0;
    // With the usual size, (900, 10) lies right of the sidebar and far above the status line,
    // where a control id would be ignored.
    EXPECT_TRUE(updateControlHover(hovered, initial, 900, 10, kClearButton).playSound);
    EXPECT_EQ(hovered, kClearButton);
    EXPECT_FALSE(updateControlHover(hovered, initial, 900, 10, kClearButton).repaintAll);
}

}  // namespace
}  // namespace varn
