/*
 * Checks how the pressure field becomes a listener's left and right ear signals. One table-driven
 * test puts a single nonzero cell in an empty field and compares both ears with the weight that
 * cell should carry, which tells apart side, distance, border clamping and row wrapping. Two plain
 * tests cover a uniform field and an absent listener. Each case builds its own field, so no state
 * passes between them.
 */
#include <gtest/gtest.h>

#include "audio/snapshot.hpp"

namespace varn {
namespace {

struct PickupCase {
    const char* name;
    double listenerX, listenerY;
    int hotX, hotY;  // the one cell of the field holding 1.0
    double left, right;
};

// Weights: own cell 0.42, adjacent side cell 0.82·0.58, outer side cell 0.18·0.58.
constexpr double kOwn = 0.42;
constexpr double kNear = 0.4756;
constexpr double kOuter = 0.1044;

class PickupReads : public ::testing::TestWithParam<PickupCase> {};

TEST_P(PickupReads, SingleHotCellReachesTheRightEar) {
    const PickupCase& c = GetParam();
    PressureField field(kCellCount, 0.0);
    field[cellIndex(c.hotX, c.hotY)] = 1.0;
    // With zeros everywhere else, an ear's result is the weight of the hot cell itself, or 0.0 if
    // that ear does not read it.
    const Pickup p = listenerPickup(field, Listener{true, c.listenerX, c.listenerY});
    EXPECT_NEAR(p.left, c.left, 1e-15);
    EXPECT_NEAR(p.right, c.right, 1e-15);
}

// The wrapping cases follow from a flat array of 192-cell rows: two cells left of column 1 in row
// 50 is index 50·192 + 1 − 2 = 9599, which is 49·192 + 191, column 191 of row 49.
INSTANTIATE_TEST_SUITE_P(
    Cells, PickupReads,
    ::testing::Values(
        PickupCase{"OwnCell", 50, 50, 50, 50, kOwn, kOwn},
        PickupCase{"LeftAdjacent", 50, 50, 49, 50, kNear, 0.0},
        PickupCase{"LeftOuter", 50, 50, 48, 50, kOuter, 0.0},
        PickupCase{"RightAdjacent", 50, 50, 51, 50, 0.0, kNear},
        PickupCase{"RightOuter", 50, 50, 52, 50, 0.0, kOuter},
        PickupCase{"RowsAboveAndBelowUnheard", 50, 50, 50, 49, 0.0, 0.0},
        // Column 1: the outer left read is the last cell of the row above.
        PickupCase{"Column1WrapsToRowAbove", 1, 50, 191, 49, kOuter, 0.0},
        PickupCase{"Column1HearsBorderColumn", 1, 50, 0, 50, kNear, 0.0},
        PickupCase{"Column1NotLastCellOfOwnRow", 1, 50, 191, 50, 0.0, 0.0},
        // Column 190: the outer right read is the first cell of the row below.
        PickupCase{"Column190WrapsToRowBelow", 190, 50, 0, 51, 0.0, kOuter},
        PickupCase{"Column190HearsBorderColumn", 190, 50, 191, 50, 0.0, kNear},
        // Listeners on the border are heard from the nearest interior cell.
        PickupCase{"Column0AsColumn1", 0, 50, 1, 50, kOwn, kOwn},
        PickupCase{"Column191AsColumn190", 191, 50, 190, 50, kOwn, kOwn},
        PickupCase{"Row0AsRow1", 20, 0, 20, 1, kOwn, kOwn},
        PickupCase{"Row115AsRow114", 20, 115, 20, 114, kOwn, kOwn},
        PickupCase{"TopLeftCornerAs1_1", 0, 0, 1, 1, kOwn, kOwn},
        PickupCase{"TopLeftCornerWrapsIntoRow0", 0, 0, 191, 0, kOuter, 0.0},
        PickupCase{"BottomRightCornerAs190_114", 191, 115, 190, 114, kOwn, kOwn},
        PickupCase{"BottomRightCornerWrapsIntoRow115", 191, 115, 0, 115, 0.0, kOuter}),
    [](const auto& info) { return std::string(info.param.name); });

// An ear's weights sum to 1 (0.42 + 0.4756 + 0.1044), so a uniform field must come through
// unchanged but for rounding.
TEST(ListenerPickup, EqualCellsGiveThatValueOnBothSides) {
    for (double value : {0.3, -1.7, 2.9999}) {
        const PressureField field(kCellCount, value);
        const Pickup p = listenerPickup(field, Listener{true, 96, 58});
        EXPECT_NEAR(p.left, value, 1e-15 * 4) << value;
        EXPECT_NEAR(p.right, value, 1e-15 * 4) << value;
    }
}

// The field is nonzero everywhere, so exact zeros can only come from the listener being absent.
TEST(ListenerPickup, AbsentListenerHearsNothing) {
    const PressureField field(kCellCount, 1.5);
    const Pickup p = listenerPickup(field, Listener{false, 96, 58});
    EXPECT_EQ(p.left, 0.0);
    EXPECT_EQ(p.right, 0.0);
}

}  // namespace
}  // namespace varn
