#include "render/field_geometry.hpp"

#include <gtest/gtest.h>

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

TEST(FieldGeometry, ResizeSetsFieldAndStatusRectangles) {
    const ViewGeometry g = defaultView();
    EXPECT_EQ(g.fieldRect, (Rect{264, 16, 1248, 773}));
    EXPECT_EQ(g.statusRect, (Rect{0, 785, 1264, 821}));
    EXPECT_EQ(g.effectiveWidth(), 984);
    EXPECT_EQ(g.effectiveHeight(), 757);
}

TEST(FieldGeometry, ClientToCellMapsTheWorkedPoints) {
    const ViewGeometry g = defaultView();
    struct Case { int px, py; CellCoord cell; };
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
    EXPECT_EQ(g.clientToCell(265, 17), (CellCoord{191, 115}));
    EXPECT_EQ(g.cellBlock({191, 115}), (Rect{264 + 0, 16 + 0, 265, 17}));
}

}  // namespace
}  // namespace varn
