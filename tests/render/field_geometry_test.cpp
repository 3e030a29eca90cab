/*
 * Checks how a client size becomes the field, status and scope rectangles, and how pixels and grid
 * cells are turned into one another inside the field. The tests that map points call resize first,
 * because it sets the rectangles the mappings start from. The first group pins worked numbers for
 * the stretched picture, where 192 by 116 cells fill the whole field. The second group mostly sets
 * squareCells and checks properties over many window sizes; with the flag off, it compares the
 * view with two plain copies of the stretched formulas kept here.
 */
#include "render/field_geometry.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/clamp.hpp"

namespace varn {
namespace {

ViewGeometry defaultView() {
    ViewGeometry g;
    g.resize(1264, 821);
    return g;
}

TEST(FieldGeometry, StartsWithTheValuesBeforeTheFirstResize) {
    ViewGeometry g;
    EXPECT_EQ(g.fieldRect, (Rect{264, 96, 1268, 780}));
    EXPECT_EQ(g.statusRect, (Rect{0, 0, 0, 0}));
}

// The field leaves 264 pixels on the left, 16 at the top and right and 48 at the bottom: 1264 - 16
// = 1248 and 821 - 48 = 773. The status line takes the lowest 36 rows, from 785. Right and bottom
// edges are exclusive, so the effective width is 1248 - 264 = 984.
TEST(FieldGeometry, ResizeSetsFieldAndStatusRectangles) {
    const ViewGeometry g = defaultView();
    EXPECT_EQ(g.fieldRect, (Rect{264, 16, 1248, 773}));
    EXPECT_EQ(g.statusRect, (Rect{0, 785, 1264, 821}));
    EXPECT_EQ(g.effectiveWidth(), 984);
    EXPECT_EQ(g.effectiveHeight(), 757);
}

// Where the status line leaves the sidebar's place whole the scope stands
// there; in a shorter window it stands right of the field, level with its
// bottom, and the field gives way; where neither holds it whole, nowhere.
TEST(FieldGeometry, TheScopeStandsWholeInTheSidebarOrBesideTheField) {
    struct Case { int width, height; std::optional<Rect> scope; Rect field; };
    // The rows come in pairs around each threshold. The moved scope is 220 by 150 with a gap of 16
    // to the field, so at height 214 its top is 166 - 150 = 16, just the field's top, and at 213
    // it would be 15 and the scope is dropped. At width 517 the field keeps one column, 264 to
    // 265; at 516 none would be left, so the scope goes and the field takes its full width back.
    const Case cases[] = {
        {1264, 821, kScopeArea, {264, 16, 1248, 773}},
        {1264, 816, kScopeArea, {264, 16, 1248, 768}},
        {1264, 815, Rect{1028, 617, 1248, 767}, {264, 16, 1012, 767}},
        {1264, 699, Rect{1028, 501, 1248, 651}, {264, 16, 1012, 651}},
        {700, 214, Rect{464, 16, 684, 166}, {264, 16, 448, 166}},
        {700, 213, std::nullopt, {264, 16, 684, 165}},
        {517, 700, Rect{281, 502, 501, 652}, {264, 16, 265, 652}},
        {516, 700, std::nullopt, {264, 16, 500, 652}},
        {0, 0, std::nullopt, {264, 16, -16, -48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ViewGeometry g;
        g.resize(c.width, c.height);
        EXPECT_EQ(g.scopeRect, c.scope);
        EXPECT_EQ(scopePlace(c.width, c.height), c.scope);
        EXPECT_EQ(g.fieldRect, c.field);
        EXPECT_EQ(g.statusRect, (Rect{0, c.height - 36, c.width, c.height}));
    }
}

TEST(FieldGeometry, ClientToCellMapsTheWorkedPoints) {
    const ViewGeometry g = defaultView();
    struct Case { int px, py; CellCoord cell; };
    // The offset is scaled by cells over pixels and truncated: for x = 758, 494 / 984 * 192 is
    // 96.4, column 96. Truncation goes towards zero, so x = 262 gives -0.39 and still column 0
    // without the clamp. The last row has offsets so far out that only the clamp brings them into
    // the grid.
    const Case cases[] = {
        {264, 16, {0, 0}},      {1247, 772, {191, 115}}, {1248, 773, {191, 115}},
        {100, 500, {0, 74}},    {758, 397, {96, 58}},
        // Less than one cell left of / above the view: column/row 0 by truncation.
        {262, 14, {0, 0}},      {-100000000, 2000000000, {0, 115}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g.clientToCell(c.px, c.py), c.cell) << c.px << "," << c.py;
    }
}

TEST(FieldGeometry, PointInFieldUsesTheRawEdges) {
    const ViewGeometry g = defaultView();
    EXPECT_TRUE(g.pointInField(264, 16));
    EXPECT_TRUE(g.pointInField(1247, 772));
    EXPECT_FALSE(g.pointInField(1248, 400));
    EXPECT_FALSE(g.pointInField(400, 773));
    EXPECT_FALSE(g.pointInField(263, 400));
    EXPECT_FALSE(g.pointInField(400, 15));
}

TEST(FieldGeometry, CellBlocksTileTheViewWithoutGapsOrOverlap) {
    const ViewGeometry g = defaultView();
    // Block edges are w * c / 192 rounded down, so block sizes vary by a pixel: the first column
    // ends at 984 / 192 = 5, while the last starts at 978 and is 6 wide. Neighbours share the same
    // edge formula, which is what closes the gaps.
    EXPECT_EQ(g.cellBlock({0, 0}), (Rect{264, 16, 269, 22}));
    EXPECT_EQ(g.cellBlock({191, 115}), (Rect{1242, 766, 1248, 773}));
    for (int c = 0; c + 1 < kGridWidth; ++c) {
        EXPECT_EQ(g.cellBlock({c, 0}).right, g.cellBlock({c + 1, 0}).left);
    }
    for (int r = 0; r + 1 < kGridHeight; ++r) {
        EXPECT_EQ(g.cellBlock({0, r}).bottom, g.cellBlock({0, r + 1}).top);
    }
}

TEST(FieldGeometry, MarkerCentresPutTheLastColumnAndRowOnTheEdges) {
    const ViewGeometry g = defaultView();
    struct Case { double x, y; int cx, cy; };
    // Markers divide by 191 and 115, not by 192 and 116, so index 191 lands on the right edge
    // itself. For x = 96 that is 96 / 191 * 984 = 494.6, cut to 494, plus 264 = 758.
    const Case cases[] = {{96, 58, 758, 397}, {191, 115, 1248, 773}, {0, 0, 264, 16}};
    for (const Case& c : cases) {
        int cx = 0, cy = 0;
        g.markerCentre(c.x, c.y, cx, cy);
        EXPECT_EQ(cx, c.cx);
        EXPECT_EQ(cy, c.cy);
    }
}

TEST(FieldGeometry, MinimisedWindowMapsWithUnitSize) {
    ViewGeometry g;
    // The field rectangle turns inside out here, with its right edge left of its left one. The
    // mappings count it as 1 by 1 to avoid dividing by zero or a negative size, while pointInField
    // keeps the raw edges and so holds no point at all.
    g.resize(0, 0);
    EXPECT_EQ(g.fieldRect, (Rect{264, 16, -16, -48}));
    EXPECT_EQ(g.statusRect, (Rect{0, -36, 0, 0}));
    EXPECT_EQ(g.effectiveWidth(), 1);
    EXPECT_EQ(g.effectiveHeight(), 1);
    for (int px : {-1000, 0, 264, 300, 5000}) {
        for (int py : {-1000, 0, 16, 5000}) {
            EXPECT_FALSE(g.pointInField(px, py));
            const CellCoord c = g.clientToCell(px, py);
            EXPECT_GE(c.x, 0);
            EXPECT_LE(c.x, 191);
            EXPECT_GE(c.y, 0);
            EXPECT_LE(c.y, 115);
        }
    }
    EXPECT_EQ(g.clientToCell(264, 16), (CellCoord{0, 0}));
    // One pixel in, the scaled offset is 1 / 1 * 192 = 192, one past the last column, and the
    // clamp makes it 191.
    EXPECT_EQ(g.clientToCell(265, 17), (CellCoord{191, 115}));
    EXPECT_EQ(g.cellBlock({191, 115}), (Rect{264 + 0, 16 + 0, 265, 17}));
}

}  // namespace
}  // namespace varn

namespace varn {
namespace {

// ---- Square cells -----------------------------------------------------------

// The mapping the view had before the picture could keep its shape, for the
// comparison with the stretched mode.
Rect oldCellBlock(const Rect& f, CellCoord c) {
    // The products are formed in 64 bits and divided last, so the edges come from exact integers
    // instead of rounded doubles.
    const long long w = std::max(f.right - f.left, 1);
    const long long h = std::max(f.bottom - f.top, 1);
    return Rect{f.left + static_cast<int>(w * c.x / 192), f.top + static_cast<int>(h * c.y / 116),
                f.left + static_cast<int>(w * (c.x + 1) / 192), f.top + static_cast<int>(h * (c.y + 1) / 116)};
}

CellCoord oldClientToCell(const Rect& f, int px, int py) {
    const double w = std::max(f.right - f.left, 1);
    const double h = std::max(f.bottom - f.top, 1);
    return CellCoord{truncClamp(static_cast<double>(px - f.left) / w * 192.0, 0, 191),
                     truncClamp(static_cast<double>(py - f.top) / h * 116.0, 0, 115)};
}

// Client sizes from the smallest window to a 4K screen, odd and even, wide
// and tall fields.
const std::vector<std::pair<int, int>>& clientSizes() {
    static const std::vector<std::pair<int, int>> sizes = {
        {1264, 821}, {1000, 700}, {1001, 701}, {3840, 2160}, {2560, 1080}, {1300, 1400},
        {700, 1200}, {1920, 1200}, {1499, 903}, {464, 180}, {281, 66},
    };
    return sizes;
}

// The flag is set before resize, so the rectangles are computed with square cells already chosen.
ViewGeometry squareView(int width, int height) {
    ViewGeometry g;
    g.squareCells = true;
    g.resize(width, height);
    return g;
}

TEST(SquareCells, OffLeavesEveryMappingAsItWas) {
    for (const auto& [cw, ch] : clientSizes()) {
        ViewGeometry g;
        g.resize(cw, ch);
        const Rect& f = g.fieldRect;
        EXPECT_EQ(g.pictureRect(), f);
        for (int y = 0; y < kGridHeight; y += 5)
            for (int x = 0; x < kGridWidth; x += 7) ASSERT_EQ(g.cellBlock({x, y}), oldCellBlock(f, {x, y}));
        // The scan starts and ends 30 pixels outside the field, so the clamped results are
        // compared as well as the ones inside.
        for (int py = f.top - 30; py < f.bottom + 30; py += 3)
            for (int px = f.left - 30; px < f.right + 30; px += 5)
                ASSERT_EQ(g.clientToCell(px, py), oldClientToCell(f, px, py)) << px << "," << py;
        int cx = 0, cy = 0;
        g.markerCentre(57.5, 101.25, cx, cy);
        EXPECT_EQ(cx, f.left + static_cast<int>(57.5 / 191.0 * (f.right - f.left)));
        EXPECT_EQ(cy, f.top + static_cast<int>(101.25 / 115.0 * (f.bottom - f.top)));
    }
}

TEST(SquareCells, ThePictureIsAsLargeAsFitsCentredAndTheCellsSquare) {
    for (const auto& [cw, ch] : clientSizes()) {
        SCOPED_TRACE(std::to_string(cw) + "x" + std::to_string(ch));
        const ViewGeometry g = squareView(cw, ch);
        const Rect& f = g.fieldRect;
        const Rect p = g.pictureRect();
        const int w = p.right - p.left;
        const int h = p.bottom - p.top;
        ASSERT_GE(p.left, f.left);
        ASSERT_GE(p.top, f.top);
        ASSERT_LE(p.right, f.right);
        ASSERT_LE(p.bottom, f.bottom);
        // Centred to the pixel, and one pixel wider would not fit.
        EXPECT_LE(std::abs((p.left - f.left) - (f.right - p.right)), 1);
        EXPECT_LE(std::abs((p.top - f.top) - (f.bottom - p.bottom)), 1);
        // Either the width of the field is used up, or one more column of pixels would need too
        // many rows. In a 2560 by 1080 window the field is 2280 by 1016: a width of 1683 needs
        // 1016 rows after rounding down, and 1684 would need 1017.
        EXPECT_TRUE(w == f.right - f.left || (w + 1) * 116 / 192 > f.bottom - f.top);
        // The grid's shape within a pixel.
        EXPECT_NEAR(static_cast<double>(h), w * 116.0 / 192.0, 1.0);
        EXPECT_EQ(g.cellBlock({0, 0}).left, p.left);
        EXPECT_EQ(g.cellBlock({0, 0}).top, p.top);
        EXPECT_EQ(g.cellBlock({191, 115}).right, p.right);
        EXPECT_EQ(g.cellBlock({191, 115}).bottom, p.bottom);
        for (int y = 0; y < kGridHeight; ++y) {
            for (int x = 0; x < kGridWidth; ++x) {
                const Rect b = g.cellBlock({x, y});
                ASSERT_LE(std::abs((b.right - b.left) - (b.bottom - b.top)), 1) << x << "," << y;
                if (x + 1 < kGridWidth) {
                    ASSERT_EQ(b.right, g.cellBlock({x + 1, y}).left);
                }
                if (y + 1 < kGridHeight) {
                    ASSERT_EQ(b.bottom, g.cellBlock({x, y + 1}).top);
                }
            }
        }
    }
}

// This does not hold in the stretched mode: in a 984 pixel wide field, offset 5 belongs to the
// block of column 1, but 5 / 984 * 192 = 0.98 maps it to column 0. Square cells need the exact
// inverse, so that a click hits the cell drawn under it. Blocks with no pixels, as in the smallest
// windows, are passed over by the inner loops.
TEST(SquareCells, EveryPixelOfABlockMapsBackToItsCell) {
    for (const auto& [cw, ch] : clientSizes()) {
        SCOPED_TRACE(std::to_string(cw) + "x" + std::to_string(ch));
        const ViewGeometry g = squareView(cw, ch);
        for (int y = 0; y < kGridHeight; ++y) {
            for (int x = 0; x < kGridWidth; ++x) {
                const Rect b = g.cellBlock({x, y});
                for (int py = b.top; py < b.bottom; ++py)
                    for (int px = b.left; px < b.right; ++px) {
                        ASSERT_EQ(g.clientToCell(px, py), (CellCoord{x, y})) << px << "," << py;
                        ASSERT_TRUE(g.pointInField(px, py));
                    }
            }
        }
    }
}

TEST(SquareCells, TheMarginsAreOutsideTheFieldAndClampToTheNearestCell) {
    // A wide window: margins left and right. A tall one: above and below.
    {
        const ViewGeometry g = squareView(2560, 1080);
        const Rect p = g.pictureRect();
        // Guards the checks below: without a real margin, the point left of the picture would say
        // nothing about the letterbox.
        ASSERT_GT(p.left, g.fieldRect.left + 10);
        const int midY = (p.top + p.bottom) / 2;
        EXPECT_FALSE(g.pointInField(p.left - 1, midY));
        EXPECT_FALSE(g.pointInField(p.right, midY));
        EXPECT_EQ(g.clientToCell(g.fieldRect.left, p.top), (CellCoord{0, 0}));
        EXPECT_EQ(g.clientToCell(g.fieldRect.right - 1, p.bottom - 1), (CellCoord{191, 115}));
        int cx = 0, cy = 0;
        g.markerCentre(191, 115, cx, cy);
        EXPECT_EQ(cx, p.right);
        EXPECT_EQ(cy, p.bottom);
        g.markerCentre(0, 0, cx, cy);
        EXPECT_EQ(cx, p.left);
        EXPECT_EQ(cy, p.top);
    }
    {
        const ViewGeometry g = squareView(1264, 821);
        const Rect p = g.pictureRect();
        ASSERT_EQ(p.left, g.fieldRect.left);
        ASSERT_GT(p.top, g.fieldRect.top + 10);
        EXPECT_FALSE(g.pointInField(p.left + 5, p.top - 1));
        EXPECT_FALSE(g.pointInField(p.left + 5, p.bottom));
        EXPECT_EQ(g.clientToCell(p.left + 5, g.fieldRect.top).y, 0);
        EXPECT_EQ(g.clientToCell(p.left + 5, g.fieldRect.bottom - 1).y, 115);
        // The corners are given in reverse order, as after a drag up and to the left, and the
        // outline still runs from the smaller cell's top left to the larger one's bottom right.
        EXPECT_EQ(g.cellsOutline({10, 20}, {3, 4}),
                  (Rect{g.cellBlock({3, 4}).left, g.cellBlock({3, 4}).top, g.cellBlock({10, 20}).right,
                        g.cellBlock({10, 20}).bottom}));
    }
}

TEST(SquareCells, MinimisedWindowMapsSafely) {
    const ViewGeometry g = squareView(0, 0);
    EXPECT_EQ(g.effectiveWidth(), 1);
    EXPECT_EQ(g.effectiveHeight(), 1);
    // The extremes stay within int even after the field's offset is subtracted, so the test
    // reaches the clamp rather than an overflow.
    for (int px : {-2000000000, 0, 264, 300, 2000000000}) {
        for (int py : {-2000000000, 0, 16, 2000000000}) {
            EXPECT_FALSE(g.pointInField(px, py));
            const CellCoord c = g.clientToCell(px, py);
            EXPECT_TRUE(c.x >= 0 && c.x <= 191 && c.y >= 0 && c.y <= 115) << px << "," << py;
        }
    }
}

}  // namespace
}  // namespace varn
