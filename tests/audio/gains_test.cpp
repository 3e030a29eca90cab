#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "audio/gains.hpp"
#include "support/gains_from_grid.hpp"

namespace varn {
namespace {

// Concrete of thickness 1.2 passes 0.36888 per sample; an isolated such cell
// counts as bordering air at every sample.
constexpr double kOnceConcrete = 0.38276464;            // T = 0.36888, border 1
constexpr double kTwiceConcrete = 0.17408526640639999;  // T = 0.36888², border 2

struct LineCase {
    const char* name;
    int wallX, wallY;  // one isolated Concrete 1.2 cell, or -1 for none
    double ax, ay, bx, by;
    double expected;
};

class LineTransmissionSampling : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTransmissionSampling, SamplesTheCellsThePointsLandIn) {
    const LineCase& c = GetParam();
    WallGrid grid(kCellCount, emptyCell);
    if (c.wallX >= 0) paintWallCell(grid, c.wallX, c.wallY, 0, 1.2);
    EXPECT_NEAR(lineTransmission(grid, c.ax, c.ay, c.bx, c.by), c.expected, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineTransmissionSampling,
    ::testing::Values(
        LineCase{"NothingInTheWay", -1, 0, 10, 10, 150, 100, 1.0},
        LineCase{"WallOffTheLine", 40, 51, 10, 50, 90, 50, 1.0},
        LineCase{"WallOnTheLine", 40, 50, 10, 50, 90, 50, kOnceConcrete},
        // 25 -> 99: the point meant for column 64 lands just below it, in 63.
        LineCase{"Col25To99SkipsColumn64", 64, 50, 25, 50, 99, 50, 1.0},
        LineCase{"Col25To99SamplesColumn63Twice", 63, 50, 25, 50, 99, 50, kTwiceConcrete},
        LineCase{"Col25To99SamplesColumn62Once", 62, 50, 25, 50, 99, 50, kOnceConcrete},
        // The same segment walked the other way samples differently.
        LineCase{"Col24To59SamplesColumn30Once", 30, 50, 24, 50, 59, 50, kOnceConcrete},
        LineCase{"Col24To59SamplesColumn29Once", 29, 50, 24, 50, 59, 50, kOnceConcrete},
        LineCase{"Col59To24SkipsColumn30", 30, 50, 59, 50, 24, 50, 1.0},
        LineCase{"Col59To24SamplesColumn29Twice", 29, 50, 59, 50, 24, 50, kTwiceConcrete},
        // Both end cells are sampled, so standing on a wall counts.
        LineCase{"StartOnWall", 10, 50, 10, 50, 30, 50, kOnceConcrete},
        LineCase{"EndOnWall", 30, 50, 10, 50, 30, 50, kOnceConcrete},
        // Identical end points: n = 1, the one cell sampled twice.
        LineCase{"IdenticalPointsOnWall", 70, 70, 70, 70, 70, 70, kTwiceConcrete},
        LineCase{"IdenticalPointsInAir", 70, 71, 70, 70, 70, 70, 1.0},
        // Off-grid coordinates are clamped to the edge cells.
        LineCase{"OffGridPointClampedToCorner", 191, 115, 200, 120, 200, 120, kTwiceConcrete}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineTransmission, ConcreteBlockLeaksThroughItsEdges) {
    WallGrid grid(kCellCount, emptyCell);
    for (int y = 49; y <= 51; ++y)
        for (int x = 18; x <= 21; ++x) paintWallCell(grid, x, y, 0, 1.2);
    // Four samples of 0.36888 each; only columns 18 and 21 touch air.
    EXPECT_NEAR(lineTransmission(grid, 10, 50, 30, 50), 0.061701021481196716, 1e-15);
    EXPECT_NEAR(lineTransmission(grid, 10, 50, 30, 50), 0.0617010, 5e-8);
}

TEST(LineTransmission, ThickBlockBottomsOutAtTheFloor) {
    WallGrid grid(kCellCount, emptyCell);
    for (int y = 30; y <= 90; ++y)
        for (int x = 30; x <= 150; ++x) paintWallCell(grid, x, y, 0, 3.0);
    EXPECT_EQ(lineTransmission(grid, 60, 60, 100, 60), 0.001);
}

TEST(LineTransmission, LeakageCapsAt28Percent) {
    WallGrid grid(kCellCount, emptyCell);
    for (int x = 10; x <= 40; ++x) paintWallCell(grid, x, 50, 1, 0.1);
    // 31 thin Glass samples, each bordered by air above and below.
    EXPECT_NEAR(lineTransmission(grid, 10, 50, 40, 50), 0.28024795890081355, 1e-15);
}

TEST(LineTransmission, OutOfRangeMaterialsActAsTheNearestRow) {
    struct Pair { MaterialId stored, actsAs; };
    for (Pair p : {Pair{7, 2}, Pair{-4, 0}, Pair{3, 2}}) {
        WallGrid a(kCellCount, emptyCell), b(kCellCount, emptyCell);
        a[cellIndex(40, 50)] = WallCell{true, p.stored, 0.9};
        b[cellIndex(40, 50)] = WallCell{true, p.actsAs, 0.9};
        EXPECT_EQ(lineTransmission(a, 10, 50, 90, 50), lineTransmission(b, 10, 50, 90, 50)) << p.stored;
    }
}

TEST(LineTransmission, ThicknessIsClampedPerSample) {
    WallGrid thin(kCellCount, emptyCell), floor(kCellCount, emptyCell);
    thin[cellIndex(40, 50)] = WallCell{true, 0, 0.001};
    floor[cellIndex(40, 50)] = WallCell{true, 0, 0.05};
    EXPECT_EQ(lineTransmission(thin, 10, 50, 90, 50), lineTransmission(floor, 10, 50, 90, 50));
    WallGrid thick(kCellCount, emptyCell), ceiling(kCellCount, emptyCell);
    thick[cellIndex(40, 50)] = WallCell{true, 0, 40.0};
    ceiling[cellIndex(40, 50)] = WallCell{true, 0, 3.0};
    EXPECT_EQ(lineTransmission(thick, 10, 50, 90, 50), lineTransmission(ceiling, 10, 50, 90, 50));
}

AudioSnapshot snapshotWith(bool listener, double lx, double ly, SourceList sources) {
    AudioSnapshot s;
    s.listenerPresent = listener;
    s.listenerX = lx;
    s.listenerY = ly;
    s.humidity = 0.7;
    s.sources = std::move(sources);
    return s;
}

SoundSource tone(double x, double y, double frequency = 440) { return SoundSource{x, y, frequency, 0.5, 0, 0}; }

TEST(SourceGains, FreeFieldSourceToTheRightIsPannedRight) {
    const WallGrid grid(kCellCount, emptyCell);
    AudioSnapshot s = snapshotWith(true, 50, 58, {tone(150, 58), tone(20, 58)});
    computeSourceGains(s, grid);
    ASSERT_EQ(s.gains.size(), 2u);
    EXPECT_NEAR(s.gains[0].left, 0.000506354, 5e-10);
    EXPECT_NEAR(s.gains[0].right, 0.0248114, 5e-8);
    EXPECT_NEAR(s.gains[0].left + s.gains[0].right, 0.0253177, 5e-8);
    // 30 cells to the left: past the 24-cell saturation, mirrored split.
    EXPECT_NEAR(s.gains[1].right / s.gains[1].left, 0.02 / 0.98, 1e-12);
}

TEST(SourceGains, PanFollowsOnlyTheHorizontalOffset) {
    const WallGrid grid(kCellCount, emptyCell);
    AudioSnapshot s = snapshotWith(true, 96, 58, {tone(96, 10), tone(108, 58), tone(84, 58)});
    computeSourceGains(s, grid);
    EXPECT_EQ(s.gains[0].left, s.gains[0].right);
    // 12 cells right: pan 0.24, split 0.26 : 0.74; mirrored on the left.
    EXPECT_NEAR(s.gains[1].left / (s.gains[1].left + s.gains[1].right), 0.26, 1e-12);
    EXPECT_EQ(s.gains[1].left, s.gains[2].right);
    EXPECT_EQ(s.gains[1].right, s.gains[2].left);
}

TEST(SourceGains, WithoutListenerTheFirstSourceIsTheReference) {
    const WallGrid grid(kCellCount, emptyCell);
    // The stale listener position must not be used.
    AudioSnapshot s = snapshotWith(false, 150, 100, {tone(40, 40), tone(70, 40), tone(40, 40)});
    computeSourceGains(s, grid);
    ASSERT_EQ(s.gains.size(), 3u);
    EXPECT_EQ(s.gains[0].left, s.gains[0].right);
    EXPECT_NEAR(s.gains[0].left + s.gains[0].right, 1.2557, 5e-5);
    EXPECT_GT(s.gains[1].right, 10 * s.gains[1].left);
    EXPECT_LT(s.gains[1].left + s.gains[1].right, 0.2);
    EXPECT_EQ(s.gains[2].left, s.gains[0].left);
}

TEST(SourceGains, DistanceBelowOneCountsAsOne) {
    const WallGrid grid(kCellCount, emptyCell);
    // Same cell (d = 0) and one row below (d = 1, no pan) are heard alike.
    AudioSnapshot s = snapshotWith(true, 96, 58, {tone(96, 58), tone(96, 59)});
    computeSourceGains(s, grid);
    EXPECT_EQ(s.gains[0].left, s.gains[1].left);
    EXPECT_EQ(s.gains[0].right, s.gains[1].right);
    EXPECT_GT(s.gains[0].left, 0.6);
}

TEST(SourceGains, OcclusionIsTracedFromTheSourceToTheListener) {
    WallGrid grid(kCellCount, emptyCell);
    paintWallCell(grid, 30, 50, 0, 1.2);
    const WallGrid free(kCellCount, emptyCell);
    // Source at 59, listener at 24: that walk skips column 30, the reverse
    // walk would not.
    AudioSnapshot walled = snapshotWith(true, 24, 50, {tone(59, 50)});
    AudioSnapshot open = walled;
    computeSourceGains(walled, grid);
    computeSourceGains(open, free);
    EXPECT_EQ(walled.gains[0].left, open.gains[0].left);
    EXPECT_EQ(walled.gains[0].right, open.gains[0].right);

    // From the other side the wall is sampled once.
    AudioSnapshot reversed = snapshotWith(true, 59, 50, {tone(24, 50)});
    AudioSnapshot reversedOpen = reversed;
    computeSourceGains(reversed, grid);
    computeSourceGains(reversedOpen, free);
    EXPECT_NEAR(reversed.gains[0].left / reversedOpen.gains[0].left, kOnceConcrete, 1e-12);
}

TEST(SourceGains, HigherFrequencyAndDrierAirAbsorbMore) {
    const WallGrid grid(kCellCount, emptyCell);
    AudioSnapshot s = snapshotWith(true, 20, 58, {tone(120, 58, 100), tone(120, 58, 1600)});
    computeSourceGains(s, grid);
    EXPECT_GT(s.gains[0].right, s.gains[1].right);
    AudioSnapshot dry = s;
    dry.humidity = 0.0;
    computeSourceGains(dry, grid);
    EXPECT_LT(dry.gains[0].right, s.gains[0].right);
    // At 100 cells the exponent differs by 1e-3·(1 - H)·2.5·0.65·100.
    EXPECT_NEAR(dry.gains[0].right / s.gains[0].right, std::exp(-0.7 * 0.0025 * 100 * 0.65), 1e-12);
}

TEST(SourceGains, ResizesToTheSourceCount) {
    const WallGrid grid(kCellCount, emptyCell);
    AudioSnapshot s = snapshotWith(false, 0, 0, {});
    s.gains.assign(5, StereoGain{7, 7});
    computeSourceGains(s, grid);
    EXPECT_TRUE(s.gains.empty());

    s.sources = {tone(10, 10), tone(20, 20)};
    s.gains.assign(1, StereoGain{7, 7});
    computeSourceGains(s, grid);
    ASSERT_EQ(s.gains.size(), 2u);
    EXPECT_LT(s.gains[0].left, 1.0);
    EXPECT_LT(s.gains[1].left, 1.0);
}

// Sources on one cell share the line traced for the first of them, but only
// within one call: a line from an earlier call, whose walls or listener may
// have changed since, is traced again, also once the call count wraps.
TEST(SourceGains, SharedLinesAreNeverTakenFromAnEarlierCall) {
    WallGrid grid(kCellCount, emptyCell);
    WallPassMap walls;
    TracedLines lines;
    AudioSnapshot shared = snapshotWith(true, 96, 58, {tone(40, 58), tone(40, 58, 900), tone(40, 58)});
    auto expectFresh = [&](const char* when) {
        refreshWallPassMap(walls, grid);
        computeSourceGains(shared, walls, lines);
        AudioSnapshot fresh = shared;
        computeSourceGains(fresh, grid);
        for (std::size_t i = 0; i < fresh.gains.size(); ++i) {
            EXPECT_EQ(shared.gains[i].left, fresh.gains[i].left) << when << ", source " << i;
            EXPECT_EQ(shared.gains[i].right, fresh.gains[i].right) << when << ", source " << i;
        }
        EXPECT_EQ(shared.gains[0].left, shared.gains[2].left) << when;
    };
    expectFresh("open room");
    paintWallCell(grid, 60, 58, 0, 1.2);
    expectFresh("a wall put up between");
    shared.listenerX = 90;
    expectFresh("the listener moved");

    // Stale marks equal to the number the count would wrap to, with a
    // transmission no line here has.
    lines.call = UINT32_MAX;
    std::fill(lines.tracedIn.begin(), lines.tracedIn.end(), 0u);
    std::fill(lines.transmission.begin(), lines.transmission.end(), 0.5);
    expectFresh("the call count wrapped");
}

}  // namespace
}  // namespace varn
