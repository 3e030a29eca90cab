/*
 * Checks the free functions that edit plain scene data: a source list, a listener and a wall grid,
 * which each test creates for itself and hands in. Placing a source can also bring the listener
 * into being, which ties the two together; deleting or moving then acts on that same listener.
 * Expected positions are whole cells, so they are compared exactly.
 */
#include <gtest/gtest.h>

#include "scene/entities.hpp"

namespace varn {
namespace {

TEST(PlaceSource, PutsTheListenerInTheMiddleOnlyWhenThereIsNone) {
    SourceList sources;
    Listener listener;
    WallGrid grid(kCellCount, emptyCell);
    // Even a wall at the default cell does not stop the listener landing there.
    paintWallCell(grid, 96, 58, 0, 1.0);

    placeSource(sources, listener, {10, 20}, 440, 0.5);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].x, 10);
    EXPECT_EQ(sources[0].y, 20);
    EXPECT_EQ(sources[0].phase, 0);
    EXPECT_EQ(sources[0].samplePosition, 0);
    EXPECT_TRUE(listener.present);
    EXPECT_EQ(listener.x, 96);
    EXPECT_EQ(listener.y, 58);

    // Moves the listener off the default cell first. If placeSource recentred a listener that is
    // already present, the next call would put it back at (96, 58) and the checks would fail.
    placeListener(listener, {30, 40});
    placeSource(sources, listener, {11, 20}, 440, 0.5);
    EXPECT_EQ(listener.x, 30);
    EXPECT_EQ(listener.y, 40);

    // A deleted listener comes back at the middle, not at its last cell.
    deleteListener(listener);
    EXPECT_FALSE(listener.present);
    // Deleting leaves the stored cell as it was, so x still holds 30. The next source must
    // therefore overwrite the position, not just set `present` again.
    EXPECT_EQ(listener.x, 30);
    placeSource(sources, listener, {12, 20}, 440, 0.5);
    EXPECT_TRUE(listener.present);
    EXPECT_EQ(listener.x, 96);
    EXPECT_EQ(listener.y, 58);
}

TEST(SourceList, DeletingKeepsTheOrderAndThePlaybackStateOfTheOthers) {
    SourceList sources;
    addSource(sources, 5, 5, 100, 0.1);
    addSource(sources, 6, 6, 200, 0.2);
    addSource(sources, 7, 7, 300, 0.3);
    // The last source gets distinct playback state because it is the one that shifts, from index 2
    // to 1, when index 1 is removed.
    sources[2].phase = 1.25;
    sources[2].samplePosition = 4410;

    deleteSource(sources, 1);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].frequency, 100);
    EXPECT_EQ(sources[1].frequency, 300);
    EXPECT_EQ(sources[1].phase, 1.25);
    EXPECT_EQ(sources[1].samplePosition, 4410);
}

TEST(SourceList, TwoSourcesInOneCellAreFoundFirstComeFirst) {
    SourceList sources;
    addSource(sources, 20, 20, 100, 0.1);
    addSource(sources, 20, 20, 200, 0.2);
    // Comparing the result with 0u also requires it to hold a value; an empty one would not equal
    // 0.
    EXPECT_EQ(findSourceNear(sources, {20, 20}), 0u);
    deleteSource(sources, 0);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].frequency, 200);
    EXPECT_EQ(findSourceNear(sources, {20, 20}), 0u);
}

TEST(SetSourceTone, ChangesOnlyFrequencyAndAmplitude) {
    SourceList sources;
    addSource(sources, 3, 4, 440, 0.5);
    sources[0].phase = 2.5;
    sources[0].samplePosition = 735;
    setSourceTone(sources, 0, 880, 0.25);
    const SoundSource& s = sources[0];
    EXPECT_EQ(s.frequency, 880);
    EXPECT_EQ(s.amplitude, 0.25);
    EXPECT_EQ(s.x, 3);
    EXPECT_EQ(s.y, 4);
    EXPECT_EQ(s.phase, 2.5);
    EXPECT_EQ(s.samplePosition, 735);
}

TEST(Nearness, CountsTheCellAndItsEightNeighboursOnly) {
    struct Case {
        CellCoord cell;
        bool near;
    };
    // Entities at (50, 50); the distance limit is 1.8 cells.
    const Case cases[] = {
        {{50, 50}, true}, {{51, 50}, true}, {{51, 51}, true},  // diagonal, about 1.41
        {{49, 49}, true}, {{52, 50}, false},                   // two cells straight away
        {{51, 52}, false}, {{50, 48}, false},
    };
    SourceList sources;
    addSource(sources, 50, 50, 440, 0.5);
    Listener listener;
    placeListener(listener, {50, 50});
    for (const Case& c : cases) {
        // One table drives both lookups, so sources and listener keep the same reach. For (51, 52)
        // the distance is the root of 1 + 4, about 2.24, which is over 1.8.
        EXPECT_EQ(findSourceNear(sources, c.cell).has_value(), c.near) << c.cell.x << "," << c.cell.y;
        EXPECT_EQ(isListenerNear(listener, c.cell), c.near) << c.cell.x << "," << c.cell.y;
    }
    deleteListener(listener);
    EXPECT_FALSE(isListenerNear(listener, {50, 50}));
}

TEST(Nearness, ExactlyTheLimitCounts) {
    // Fractional positions never occur in the program, but the limit itself is inclusive.
    SourceList sources;
    addSource(sources, 1.8, 0, 440, 0.5);
    EXPECT_EQ(findSourceNear(sources, {0, 0}), 0u);
    EXPECT_TRUE(isListenerNear(Listener{true, 0, 1.8}, {0, 0}));
    EXPECT_FALSE(isListenerNear(Listener{true, 0, 1.81}, {0, 0}));
}

TEST(MoveListener, StepsOneCellPerAxisAndRefusesWalls) {
    struct Case {
        const char* name;
        CellCoord from;
        MoveKeys keys;
        CellCoord to;
    };
    MoveKeys none;
    // The four flags are left, right, up and down, in that order. Opposite flags cancel on their
    // axis: `adw` gives -1 + 1 = 0 in x and -1 in y.
    MoveKeys a{true, false, false, false};
    MoveKeys d{false, true, false, false};
    MoveKeys w{false, false, true, false};
    MoveKeys s{false, false, false, true};
    MoveKeys aw{true, false, true, false};
    MoveKeys adw{true, true, true, false};
    MoveKeys ds{false, true, false, true};
    MoveKeys all{true, true, true, true};

    // Wall layout: (9, 9) alone blocks the diagonal from (10, 10); (30, 29) is a wall
    // the listener may stand on and leave.
    WallGrid grid(kCellCount, emptyCell);
    // Cells (9, 10) and (10, 9) stay open, so a listener going up-left from (10, 10) could slide
    // along either axis; the expected result is no move at all.
    paintWallCell(grid, 9, 9, 0, 1.0);
    paintWallCell(grid, 60, 59, 1, 1.0);
    paintWallCell(grid, 30, 29, 2, 1.0);

    // At the grid's edge each axis is limited on its own: A+W from (0, 40) keeps x at 0 and still
    // goes up to row 39. A wall instead cancels the whole step.
    const Case cases[] = {
        {"no keys", {50, 50}, none, {50, 50}},
        {"left", {50, 50}, a, {49, 50}},
        {"right", {50, 50}, d, {51, 50}},
        {"up goes toward row 0", {50, 50}, w, {50, 49}},
        {"down", {50, 50}, s, {50, 51}},
        {"diagonal", {50, 50}, ds, {51, 51}},
        {"opposite keys cancel", {50, 50}, all, {50, 50}},
        {"A+D+W moves straight up", {50, 50}, adw, {50, 49}},
        {"blocked diagonal does not slide", {10, 10}, aw, {10, 10}},
        {"blocked straight step", {60, 60}, w, {60, 60}},
        {"left edge with A", {0, 40}, a, {0, 40}},
        {"left edge with A+W goes up", {0, 40}, aw, {0, 39}},
        {"top-left corner", {0, 0}, aw, {0, 0}},
        {"bottom-right edge", {191, 115}, ds, {191, 115}},
        {"off a wall onto air", {30, 29}, s, {30, 30}},
    };
    for (const Case& c : cases) {
        Listener listener;
        placeListener(listener, c.from);
        moveListener(listener, grid, c.keys);
        EXPECT_EQ(listener.x, c.to.x) << c.name;
        EXPECT_EQ(listener.y, c.to.y) << c.name;
    }
}

TEST(MoveListener, DoesNothingWithoutAListener) {
    WallGrid grid(kCellCount, emptyCell);
    Listener listener;
    // Coordinates are set by hand because placeListener would also mark the listener present.
    listener.x = 20;
    listener.y = 20;
    moveListener(listener, grid, MoveKeys{false, true, false, true});
    EXPECT_FALSE(listener.present);
    EXPECT_EQ(listener.x, 20);
    EXPECT_EQ(listener.y, 20);
}

TEST(Atmosphere, StartsAtItsDefaultsAndStoresAllThreeValues) {
    Atmosphere air;
    EXPECT_EQ(air.temperatureC, 18.0);
    EXPECT_EQ(air.humidity, 0.7);
    EXPECT_EQ(air.speedBoost, 3.0);
    setAtmosphere(air, -20, 0.1, 30);
    EXPECT_EQ(air.temperatureC, -20.0);
    EXPECT_EQ(air.humidity, 0.1);
    EXPECT_EQ(air.speedBoost, 30.0);
}

}  // namespace
}  // namespace varn
