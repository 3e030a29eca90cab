/*
 * Checks how driveSources adds sound to the pressure field and moves each source on by one tick.
 * Each test places sources in a fresh Lab, runs one or more steps, then compares the field and the
 * source's position or phase with values computed here. Without buildToneTable the step takes the
 * sine path. Outside the fallback test, comparisons are exact, so reordering an expected product
 * or sum can break them through rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/field_step.hpp"
#include "sim/lab.hpp"
#include "sim/source_drive.hpp"
#include "sim/tone_table.hpp"

namespace varn {
namespace {

constexpr double kPi = 3.141592653589793;

// Cells of `next` that differ from zero, with their values.
struct Touched {
    int index;
    double value;
};

std::vector<Touched> touchedCells(const PressureField& field) {
    std::vector<Touched> out;
    for (int j = 0; j < kCellCount; ++j) {
        // Scanning by rising index gives at most one entry per cell, which the size check in the
        // edge test relies on.
        if (field[j] != 0.0) out.push_back({j, field[j]});
    }
    return out;
}

double expectedAt(const std::vector<Touched>& cells, int index) {
    for (const Touched& t : cells) {
        if (t.index == index) return t.value;
    }
    // An index missing from the list counts as 0.0, so an unexpected nonzero cell fails its
    // comparison instead of being skipped.
    return 0.0;
}

TEST(DriveSources, ReadsTheTableAtASpeedThatFollowsTheFrequency) {
    struct Case {
        const char* name;
        double frequency;
        std::vector<double> positions;  // before step 1, 2, ...
    };
    // One step moves the position by 1470 (44100 samples per second over 30 ticks) times the rate.
    // The rate is the frequency over 440, held between 0.25 and 3: 110 Hz gives exactly 0.25 and
    // 367.5 samples, while 1600 Hz would give 3.64 but stops at 3 and 4410.
    const Case cases[] = {
        {"440 Hz at rate 1", 440, {0, 1470, 2940, 4410}},
        {"60 Hz at the lowest rate", 60, {0, 367.5, 735, 1102.5}},
        {"110 Hz still the lowest rate", 110, {0, 367.5, 735}},
        {"880 Hz at rate 2", 880, {0, 2940, 5880}},
        {"1600 Hz at the highest rate", 1600, {0, 4410, 8820}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lab lab;
        buildToneTable(lab.tone);
        addSource(lab.scene.sources, 40, 30, c.frequency, 0.8);
        const int centre = cellIndex(40, 30);
        for (std::size_t step = 0; step + 1 < c.positions.size(); ++step) {
            const double p = c.positions[step];
            ASSERT_EQ(lab.scene.sources[0].samplePosition, p);
            // driveSources adds to what next already holds, so the previous step's value must be
            // cleared for the centre to show this step alone.
            lab.field.next.assign(kCellCount, 0.0);
            driveSources(lab, kTickDt);

            // Linear interpolation at the old position, halfway for the half-sample steps.
            const int i0 = static_cast<int>(p);
            const double f = p - std::floor(p);
            const double s = lab.tone.samples[i0] * (1.0 - f) + lab.tone.samples[i0 + 1] * f;
            EXPECT_EQ(lab.field.next[centre], s * 0.8 * 1.35) << "step " << step;
            EXPECT_EQ(lab.scene.sources[0].samplePosition, c.positions[step + 1]);
        }
    }
}

TEST(DriveSources, FirstTwoStepsOfA440HzSourceInjectSample0ThenSample1470) {
    Lab lab;
    buildToneTable(lab.tone);
    addSource(lab.scene.sources, 96, 58, 440, 1.0);
    // Sample 0 is zero, so the first step leaves nothing behind to spread, and the second value is
    // the injected sample alone.
    advanceField(lab, kTickDt);
    EXPECT_EQ(lab.field.current[cellIndex(96, 58)], 0.0);
    advanceField(lab, kTickDt);
    EXPECT_EQ(lab.field.current[cellIndex(96, 58)], lab.tone.samples[1470] * 1.0 * 1.35);
    EXPECT_EQ(lab.scene.sources[0].samplePosition, 2940.0);
}

TEST(DriveSources, PositionWrapsAroundTheEndOfTheTable) {
    Lab lab;
    buildToneTable(lab.tone);
    addSource(lab.scene.sources, 50, 50, 1600, 0.5);
    // Rate 3 moves 4410 samples per step: 19 steps reach 83790, and the twentieth lands exactly on
    // 88200, the table's length, which must become 0.
    for (int step = 0; step < 19; ++step) driveSources(lab, kTickDt);
    EXPECT_EQ(lab.scene.sources[0].samplePosition, 83790.0);
    driveSources(lab, kTickDt);
    EXPECT_EQ(lab.scene.sources[0].samplePosition, 0.0);

    // The last sample leans towards sample 0, and the position keeps its fraction.
    lab.scene.sources[0].frequency = 60;
    // 88199.5 + 367.5 = 88567, and taking off 88200 leaves 367.
    lab.scene.sources[0].samplePosition = 88199.5;
    lab.field.next.assign(kCellCount, 0.0);
    driveSources(lab, kTickDt);
    const double s = lab.tone.samples[88199] * 0.5 + lab.tone.samples[0] * 0.5;
    EXPECT_EQ(lab.field.next[cellIndex(50, 50)], s * 0.5 * 1.35);
    EXPECT_EQ(lab.scene.sources[0].samplePosition, 367.0);
}

TEST(DriveSources, EdgeSourcesDriveTheNearestInteriorCellAndItsFourNeighbours) {
    struct Case {
        double x, y;
        CellCoord driven;
    };
    const Case cases[] = {
        {0, 0, {1, 1}},
        {191, 115, {190, 114}},
        {191, 0, {190, 1}},
        {0, 60, {1, 60}},
        {57, 33, {57, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source at " << c.x << "," << c.y);
        Lab lab;  // no table: the sine drive, which gives s = 1 at phase pi/2
        addSource(lab.scene.sources, c.x, c.y, 440, 0.5);
        lab.scene.sources[0].phase = kPi / 2;
        driveSources(lab, kTickDt);

        // Here u is 0.675 and each neighbour gets 0.23625. The driven cell stays one cell inside
        // the edge so that its four neighbours exist.
        const double u = 1.0 * 0.5 * 1.35;
        const int cx = c.driven.x;
        const int cy = c.driven.y;
        const std::vector<Touched> expected = {
            {cellIndex(cx, cy), u},
            {cellIndex(cx + 1, cy), 0.35 * u},
            {cellIndex(cx - 1, cy), 0.35 * u},
            {cellIndex(cx, cy + 1), 0.35 * u},
            {cellIndex(cx, cy - 1), 0.35 * u},
        };
        const std::vector<Touched> got = touchedCells(lab.field.next);
        ASSERT_EQ(got.size(), expected.size());
        for (const Touched& t : got) EXPECT_EQ(t.value, expectedAt(expected, t.index)) << t.index;
    }
}

TEST(DriveSources, SourcesOnTheSameCellAddUp) {
    Lab lab;
    buildToneTable(lab.tone);
    addSource(lab.scene.sources, 70, 70, 440, 0.4);
    addSource(lab.scene.sources, 70, 70, 440, 0.6);
    addSource(lab.scene.sources, 71, 70, 440, 1.0);
    // Sample 0 is zero and would make every sum zero, so the sources start on a sample that is
    // not.
    for (SoundSource& s : lab.scene.sources) s.samplePosition = 1470;
    driveSources(lab, kTickDt);
    const double s = lab.tone.samples[1470];
    const double u0 = s * 0.4 * 1.35, u1 = s * 0.6 * 1.35, u2 = s * 1.0 * 1.35;
    EXPECT_EQ(lab.field.next[cellIndex(70, 70)], 0.0 + u0 + u1 + 0.35 * u2);
    EXPECT_EQ(lab.field.next[cellIndex(71, 70)], 0.0 + 0.35 * u0 + 0.35 * u1 + u2);
}

TEST(DriveSources, FallsBackToASineWhenThereIsNoTable) {
    struct Case {
        const char* name;
        bool builtFlag;  // a flag without samples still means "no table"
        double frequency;
        double phase;
        double expectedS;
        double expectedPhase;
    };
    const Case cases[] = {
        {"no table", false, 15, 0.0, 0.0, kPi},
        {"flag but empty", true, 15, kPi / 2, 1.0, kPi / 2 + kPi},
        // 45 Hz turns 3 pi per step; 2 pi comes off once.
        {"wraps once", false, 45, 0.0, 0.0, 3 * kPi - 2 * kPi},
        // From near 2 pi a fast tone is still reduced only once.
        {"reduced only once", false, 1600, 6.0, std::sin(6.0), 6.0 + 1600 * (2 * kPi) * kTickDt - 2 * kPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lab lab;
        lab.tone.toneTableBuilt = c.builtFlag;
        addSource(lab.scene.sources, 30, 30, c.frequency, 1.0);
        lab.scene.sources[0].phase = c.phase;
        driveSources(lab, kTickDt);
        // The sine is taken at the old phase, before the step moves it on by frequency * 2 pi /
        // 30.
        EXPECT_NEAR(lab.field.next[cellIndex(30, 30)], c.expectedS * 1.35, 1e-15);
        // In the fast case 6 + 335.10 - 6.28 = 334.82, so the stored phase can stay far above 2
        // pi.
        EXPECT_NEAR(lab.scene.sources[0].phase, c.expectedPhase, 1e-12);
        EXPECT_EQ(lab.scene.sources[0].samplePosition, 0.0);
    }
}

TEST(DriveSources, ZeroAmplitudeLeavesTheFieldButStillAdvances) {
    Lab lab;
    buildToneTable(lab.tone);
    addSource(lab.scene.sources, 30, 30, 440, 0.0);
    // Sample 1470 is about -0.32, so a field left at zero must come from the amplitude and not
    // from a silent sample.
    lab.scene.sources[0].samplePosition = 1470;
    driveSources(lab, kTickDt);
    EXPECT_TRUE(touchedCells(lab.field.next).empty());
    EXPECT_EQ(lab.scene.sources[0].samplePosition, 2940.0);
}

}  // namespace
}  // namespace varn
