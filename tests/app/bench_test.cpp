// The lab bench without a window: probes, the measuring line, what they read
// in each view and the trace rows the window exports.

#include "app/bench.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/cell_menu_model.hpp"
#include "app/session.hpp"
#include "app/tick.hpp"
#include "app/wall_shapes.hpp"
#include "scene/entities.hpp"
#include "scene/presets.hpp"
#include "sim/acoustic_field.hpp"
#include "support/fake_controls.hpp"

namespace varn {
namespace {

// std::getline drops the empty piece after a closing delimiter but keeps empty pieces in the
// middle: "a\nb\n" gives two parts, "a,,b" gives three, and empty text gives none. Row counts
// below therefore need no allowance for a final newline.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

TEST(Bench, HoldsEightProbesOncePerCellAndFindsThemAsTheMenuFindsSources) {
    Bench bench;
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(addProbe(bench, {10 * i, 5}));
    // Cell 100, 100 is free, so this refusal can only come from the limit of eight.
    EXPECT_FALSE(addProbe(bench, {100, 100}));
    EXPECT_EQ(bench.probes.size(), kMaxProbes);

    // A fresh bench, because the full one would refuse a repeated cell for its limit rather than
    // for the repeat.
    Bench two;
    ASSERT_TRUE(addProbe(two, {40, 40}));
    EXPECT_FALSE(addProbe(two, {40, 40}));
    ASSERT_TRUE(addProbe(two, {41, 40}));
    // Near means within kNearDistance; the first placed wins where both are.
    EXPECT_EQ(findProbeNear(two, {40, 41}), 0u);
    // One cell across and one down from probe 1 but two across from probe 0, so only probe 1 is
    // near enough; at 44, 40 the closer probe is three cells away and neither counts.
    EXPECT_EQ(findProbeNear(two, {42, 41}), 1u);
    EXPECT_EQ(findProbeNear(two, {44, 40}), std::nullopt);
    removeProbe(two, 0);
    removeProbe(two, 7);  // past the list: nothing
    EXPECT_EQ(two.probes, (std::vector<CellCoord>{{41, 40}}));
}

// Source and probe sit one cell apart, so a click on 30, 30 is near both. Without a bench argument
// the menu ends at the source's entries; with one, the probe's entry follows behind a separator.
TEST(Bench, TheMenuOffersToDeleteANearbyProbeAndLeavesTheSceneAlone) {
    Scene scene;
    addSource(scene.sources, 30, 30, 440, 0.5);
    Bench bench;
    addProbe(bench, {31, 30});
    const CellMenu plain = buildCellMenu(scene, {30, 30});
    EXPECT_EQ(plain.items.back().id, kDeleteSource);
    const CellMenu menu = buildCellMenu(scene, {30, 30}, &bench);
    ASSERT_EQ(menu.probeIndex, 0u);
    EXPECT_EQ(menu.items.back().id, kDeleteProbe);
    EXPECT_EQ(std::string(menu.items.back().label), "Delete probe");
    EXPECT_TRUE(menu.items[menu.items.size() - 2].isSeparator());

    // The same menu goes to two handlers, and each must return false for the other's command and
    // leave its own data as it was. That lets a caller offer a command to both in turn.
    const Scene before = scene;
    EXPECT_FALSE(applyCellMenuCommand(scene, menu, kDeleteProbe, testing::FakeControls{}));
    EXPECT_EQ(scene.sources.size(), before.sources.size());
    EXPECT_FALSE(applyBenchCommand(bench, menu, kDeleteSource));
    EXPECT_TRUE(applyBenchCommand(bench, menu, kDeleteProbe));
    EXPECT_TRUE(bench.probes.empty());
    // Alone near a probe, the menu holds just that.
    addProbe(bench, {90, 90});
    // Nothing of the scene is near 90, 90, so there is nothing for a separator to divide and the
    // list has a single item.
    const CellMenu lone = buildCellMenu(scene, {90, 90}, &bench);
    ASSERT_EQ(lone.items.size(), 1u);
    EXPECT_EQ(lone.items[0].id, kDeleteProbe);
}

// GoogleTest constructs the fixture anew for each test, so ticks, probes and view changes do not
// carry over from one test to the next.
struct BenchSession : ::testing::Test {
    std::unique_ptr<Session> session = std::make_unique<Session>();
    BenchSession() {
        prepareSession(*session);
        loadScene(*session, loadDemoScene);
    }
    void ticks(int n) {
        for (int t = 0; t < n; ++t) onTick(*session, TickInputs{}, TickPicture::Skip);
    }
};

TEST_F(BenchSession, ReadsPressureInTheHeatMapAndDecibelsInTheAcousticView) {
    ticks(20);
    const CellCoord cell{100, 60};
    const Reading heat = readCell(*session, cell);
    EXPECT_FALSE(heat.decibels);
    // Exact equality holds because the reading is the field's own cell value, with no smoothing or
    // scaling in between.
    EXPECT_EQ(heat.value, session->lab.field.current[static_cast<std::size_t>(cellIndex(100, 60))]);
    EXPECT_EQ(readingText({0.01234567, false}), "p = 0.0123");

    setView(*session, ViewKind::AcousticLevel);
    // The level needs time to build up: the sound must reach the listener before the check for
    // more than 30 dB can pass.
    ticks(20);
    const Listener& listener = session->lab.scene.listener;
    // The listener's position is cut down to whole cells, and the listener's own reading further
    // down must agree with the reading of that cell.
    const CellCoord heard{static_cast<int>(listener.x), static_cast<int>(listener.y)};
    const Reading level = readCell(*session, heard);
    EXPECT_TRUE(level.decibels);
    EXPECT_EQ(level.value, acousticLevelDb(session->lab.acoustic, heard.x, heard.y));
    EXPECT_GT(level.value, 30.0);
    // One decimal, rounded once: 72.449 gives 72.4, where rounding by way of 72.45 could give
    // 72.5.
    EXPECT_EQ(readingText({72.449, true}), "72.4 dB");

    const std::optional<Reading> atListener = listenerReading(*session);
    ASSERT_TRUE(atListener);
    EXPECT_EQ(atListener->value, level.value);
    deleteListener(session->lab.scene.listener);
    EXPECT_FALSE(listenerReading(*session));
}

TEST_F(BenchSession, TheLineIsSampledCellByCellInMetresOrCells) {
    const BenchLine line{{20, 30}, {150, 80}};
    const std::vector<CellCoord> cells = wallLineCells(line.from, line.to);
    std::vector<LineSample> samples;
    ticks(5);
    sampleLine(*session, line, samples);
    ASSERT_EQ(samples.size(), cells.size());
    // Distance is the straight line from the start, not a count of cells: 130 across and 50 down
    // give about 139.3.
    EXPECT_EQ(samples.back().distance, std::hypot(130.0, 50.0));
    EXPECT_STREQ(lineDistanceUnit(session->view.kind), "cells");

    setView(*session, ViewKind::AcousticLevel);
    ticks(5);
    // The vector still holds the heat map's samples, so the loop below passes only if sampleLine
    // replaces them instead of appending.
    sampleLine(*session, line, samples);
    EXPECT_EQ(samples.front().distance, 0.0);
    EXPECT_EQ(samples.back().distance, std::hypot(130.0, 50.0) * kAcousticCellSize);
    EXPECT_STREQ(lineDistanceUnit(session->view.kind), "m");
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(samples[i].cell, cells[i]);
        EXPECT_EQ(samples[i].value, acousticLevelDb(session->lab.acoustic, cells[i].x, cells[i].y));
    }
}

TEST_F(BenchSession, TheRecordingKeepsTenSecondsOfTraceRowsAndRestartsWhenItsColumnsChange) {
    BenchRecording recording;
    recording.record(*session, 0);
    EXPECT_EQ(recording.rows(), 0u);  // no cells, no rows
    EXPECT_EQ(recording.csv(), "tick,time,pickup_left,pickup_right,peak\n");

    addProbe(session->bench, {100, 60});
    session->bench.line = BenchLine{{10, 10}, {12, 10}};
    // The field steps before each record, so the newest row describes the state that readCell
    // still sees after the loop.
    for (long long t = 1; t <= 400; ++t) {
        ticks(1);
        recording.record(*session, t);
    }
    EXPECT_EQ(recording.rows(), kBenchRecordingTicks);
    const std::vector<std::string> lines = split(recording.csv(), '\n');
    ASSERT_EQ(lines.size(), 1 + kBenchRecordingTicks);
    EXPECT_EQ(lines[0], "tick,time,pickup_left,pickup_right,peak,p_100_60,p_10_10,p_11_10,p_12_10");
    // Ticks 101 to 400 are the last 300 rows, ten seconds at 30 ticks a second; the oldest hundred
    // have dropped out.
    EXPECT_EQ(split(lines[1], ',')[0], "101");
    const std::vector<std::string> last = split(lines.back(), ',');
    // Five fixed columns, one for the probe and three for the line's cells 10, 11 and 12.
    ASSERT_EQ(last.size(), 9u);
    EXPECT_EQ(last[0], "400");
    // Comparing without a tolerance requires the file to carry enough digits for a double to
    // survive the trip through text.
    EXPECT_EQ(std::stod(last[1]), 400.0 / 30.0);
    EXPECT_EQ(std::stod(last[5]), readCell(*session, {100, 60}).value);

    // Another view means other columns: the rows so far go.
    setView(*session, ViewKind::AcousticLevel);
    ticks(1);
    recording.record(*session, 401);
    EXPECT_EQ(recording.rows(), 1u);
    // The first 55 characters end two letters into the second level column, enough to show that
    // the prefix changed from p_ to level_.
    EXPECT_EQ(split(recording.csv(), '\n')[0].substr(0, 55),
              "tick,time,pickup_left,pickup_right,peak,level_100_60,le");
}

}  // namespace
}  // namespace varn
