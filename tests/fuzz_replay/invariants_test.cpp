// The checks every hardening test relies on must flag what they guard.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "invariants/lab_invariants.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace varn::invariants {
namespace {

TEST(Invariants, TheSceneCheckFlagsPositionsOffTheGridOrBetweenCells) {
    struct Case {
        double x, y;
        bool ok;
    };
    // The grid is 192 x 116 cells, so (191, 115) is the last valid one and 192 and 116 are each
    // one past it. NaN needs its own case because it compares false with both bounds.
    const Case cases[] = {{0, 0, true},    {191, 115, true}, {96.5, 58, false},
                          {-1, 3, false},  {192, 3, false},  {3, 116, false},
                          {std::nan(""), 3, false}};
    for (const Case& c : cases) {
        Lab lab;
        addSource(lab.scene.sources, c.x, c.y, 440, 0.5);
        EXPECT_EQ(checkScene(lab).empty(), c.ok) << c.x << ", " << c.y;
        // A second lab holds only the listener, so a fault in the source cannot hide a listener
        // check that misses it.
        Lab withListener;
        withListener.scene.listener = Listener{true, c.x, c.y};
        EXPECT_EQ(checkScene(withListener).empty(), c.ok) << c.x << ", " << c.y;
    }
    Lab grown;
    grown.scene.grid.emplace_back();
    EXPECT_NE(checkScene(grown), "");
}

// The same cell is tried without and with a source on it, since the limit above 3 depends on the
// sources.
TEST(Invariants, TheFieldCheckAllowsTheClampPlusTheDriveAndNothingMore) {
    Lab lab;
    buildToneTable(lab.tone);
    lab.field.current[cellIndex(50, 50)] = 3.0;
    EXPECT_EQ(checkFieldAfterStep(lab), "");
    lab.field.current[cellIndex(50, 50)] = 3.5;
    EXPECT_NE(checkFieldAfterStep(lab), "");
    // A full-amplitude source on that cell may push it up to 3 + 0.6364 * 1.35.
    addSource(lab.scene.sources, 50, 50, 440, 1.0);
    EXPECT_EQ(checkFieldAfterStep(lab), "");
    // The limit is about 3.859, so 3.5 fits with the source present and 3.9 does not.
    lab.field.current[cellIndex(50, 50)] = 3.9;
    EXPECT_NE(checkFieldAfterStep(lab), "");
    // Back to 0, so that the infinity in the previous field is the only value left to flag.
    lab.field.current[cellIndex(50, 50)] = 0;
    lab.field.previous[cellIndex(0, 0)] = std::numeric_limits<double>::infinity();
    EXPECT_NE(checkFieldFinite(lab), "");
    EXPECT_NE(checkFieldAfterStep(lab), "");
}

TEST(Invariants, TheAudioChecksFlagSamplesAndPeaksPastTheClipper) {
    std::vector<std::int16_t> block(2048, 30000);
    EXPECT_EQ(checkBlock(block.data(), block.size(), kPeakLimit), "");
    // One step past the 30000 that just passed, and negative, so the check must look at both
    // signs.
    block[7] = -30001;
    EXPECT_NE(checkBlock(block.data(), block.size(), 0.5), "");
    // The smallest double above the limit, which leaves the check no slack.
    EXPECT_NE(checkPeak(std::nextafter(kPeakLimit, 1.0)), "");
    EXPECT_NE(checkPeak(-0.0001), "");
    EXPECT_NE(checkPeak(std::nan("")), "");
    AudioSnapshot snapshot;
    // Two sources with a single gain: the lists must match in length.
    snapshot.sources.resize(2);
    snapshot.gains.resize(1);
    EXPECT_NE(checkSnapshot(snapshot), "");
}

}  // namespace
}  // namespace varn::invariants
