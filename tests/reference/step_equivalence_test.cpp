// The shipped field step against the plain one: bit for bit, on seeded random
// scenes, across grid edits of every kind, and over long runs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "app/cell_menu_model.hpp"
#include "support/fake_controls.hpp"
#include "audio/audio_engine.hpp"
#include "reference/random_scene.hpp"
#include "reference/reference.hpp"
#include "scene/presets.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"
#include "support/simd_levels.hpp"

namespace varn::reference {
namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Both labs in the same state after a step: all three arrays and every
// source's read position and phase.
::testing::AssertionResult sameState(const Lab& shipped, const Lab& plain) {
    const struct {
        const char* name;
        const PressureField& a;
        const PressureField& b;
    } arrays[] = {{"previous", shipped.field.previous, plain.field.previous},
                  {"current", shipped.field.current, plain.field.current},
                  {"next", shipped.field.next, plain.field.next}};
    for (const auto& f : arrays) {
        const int j = firstDifference(f.a, f.b);
        if (j >= 0) {
            return ::testing::AssertionFailure()
                   << f.name << " differs at cell " << j % kGridWidth << "," << j / kGridWidth << ": "
                   << f.a[j] << " vs " << f.b[j];
        }
    }
    if (shipped.scene.sources.size() != plain.scene.sources.size()) return ::testing::AssertionFailure() << "source count";
    for (std::size_t i = 0; i < shipped.scene.sources.size(); ++i) {
        if (!sameBits(shipped.scene.sources[i].samplePosition, plain.scene.sources[i].samplePosition) ||
            !sameBits(shipped.scene.sources[i].phase, plain.scene.sources[i].phase)) {
            return ::testing::AssertionFailure() << "source " << i << " read position or phase";
        }
    }
    return ::testing::AssertionSuccess();
}

struct Pair {
    std::unique_ptr<Lab> shipped = std::make_unique<Lab>();
    std::unique_ptr<Lab> plain = std::make_unique<Lab>();
    AudioEngine audio;
};

TEST(StepEquivalence, RandomScenesWithEditsBetweenStepsMatchBitForBit) {
    test::forEachSimdLevel([](SimdLevel) {
        int steps = 0;
        for (std::uint64_t seed = 1; seed <= 60; ++seed) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed);
            Random rng(seed);
            Pair p;
            buildRandomScene(rng, *p.shipped, p.audio);
            copyScene(*p.shipped, *p.plain);
            const char* lastEdit = "none";
            for (int step = 0; step < 120; ++step) {
                if (rng.chance(0.08)) {
                    const SceneEdit edit = randomEdit(rng);
                    applyEdit(edit, *p.shipped, p.audio);
                    applyEdit(edit, *p.plain, p.audio);
                    lastEdit = describe(edit);
                }
                varn::advanceField(*p.shipped, kTickDt);
                reference::advanceField(*p.plain, kTickDt);
                ++steps;
                ASSERT_TRUE(sameState(*p.shipped, *p.plain)) << "step " << step << ", last edit " << lastEdit;
            }
        }
        EXPECT_EQ(steps, 60 * 120);
    });
}

// A field that fills every cell: the presets retuned to a loud 440 Hz, in
// the atmospheres at both ends of the sliders, for a hundred seconds.
TEST(StepEquivalence, LoudPresetsStayIdenticalForThreeThousandSteps) {
    const struct {
        ScenePreset load;
        double t, h, b;
    } cases[] = {{loadDemoScene, 17.8, 0.7, 3.6}, {loadCorridorScene, -20, 0, -10}, {loadOpenScene, 50, 1, 40}};
    test::forEachSimdLevel([&](SimdLevel) {
        for (const auto& c : cases) {
            Pair p;
            for (Lab* lab : {p.shipped.get(), p.plain.get()}) {
                buildToneTable(lab->tone);
                loadPreset(c.load, *lab, p.audio);
                setAtmosphere(lab->scene.atmosphere, c.t, c.h, c.b);
                for (std::size_t i = 0; i < lab->scene.sources.size(); ++i) setSourceTone(lab->scene.sources, i, 440, 1.0);
            }
            for (int step = 0; step < 3000; ++step) {
                varn::advanceField(*p.shipped, kTickDt);
                reference::advanceField(*p.plain, kTickDt);
                if (step % 10 == 9 || step == 0) {
                    ASSERT_TRUE(sameState(*p.shipped, *p.plain)) << "step " << step;
                }
            }
            ASSERT_TRUE(sameState(*p.shipped, *p.plain));
        }
    });
}

// Values at the edges of the formulas, in every lane position and every kind
// of cell (air, air beside walls, walls, the border band, the outer ring):
// ±0.0 (the air formula turns -0.0 into +0.0, a wall keeps it), values at and
// just past ±3, infinities, the largest and the smallest doubles, and NaN,
// which the clamp passes on rather than cutting it to ±3. Which NaN comes out
// where two meet is the compiler's choice of operand order, in the plain step
// too, so any NaN matches any NaN; every other value matches bit for bit.
TEST(StepEquivalence, EdgeValuesMatchThePlainStepInEveryLane) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kTiny = std::numeric_limits<double>::denorm_min();
    const double edges[] = {0.0, -0.0, 3.0, -3.0, std::nextafter(3.0, 4.0), std::nextafter(-3.0, -4.0),
                            std::nextafter(3.0, 0.0), kInf, -kInf, std::numeric_limits<double>::quiet_NaN(),
                            kMax, -kMax, kTiny, -kTiny, 1e-310};
    const auto sameOrBothNaN = [](const Lab& shipped, const Lab& plain) -> ::testing::AssertionResult {
        const PressureField* arrays[][2] = {{&shipped.field.previous, &plain.field.previous},
                                            {&shipped.field.current, &plain.field.current},
                                            {&shipped.field.next, &plain.field.next}};
        for (const auto& pair : arrays) {
            for (int j = 0; j < kCellCount; ++j) {
                const double a = (*pair[0])[j];
                const double b = (*pair[1])[j];
                if (!sameBits(a, b) && !(std::isnan(a) && std::isnan(b))) {
                    return ::testing::AssertionFailure() << "cell " << j % kGridWidth << "," << j / kGridWidth
                                                         << ": " << a << " vs " << b;
                }
            }
        }
        return ::testing::AssertionSuccess();
    };
    test::forEachSimdLevel([&](SimdLevel) {
        for (std::uint64_t seed = 1; seed <= 16; ++seed) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed);
            Random rng(seed);
            Pair p;
            buildRandomScene(rng, *p.shipped, p.audio);
            Lab& lab = *p.shipped;
            for (PressureField* f : {&lab.field.previous, &lab.field.current, &lab.field.next}) {
                for (double& v : *f) v = rng.chance(0.15) ? rng.pick(edges) : rng.between(-4.0, 4.0);
                // A band of zeros of either sign, where whole stencils sum to ±0.0.
                for (int j = cellIndex(0, 40); j < cellIndex(0, 60); ++j) (*f)[j] = rng.chance(0.5) ? 0.0 : -0.0;
            }
            copyScene(lab, *p.plain);
            for (int step = 0; step < 3; ++step) {
                varn::advanceField(*p.shipped, kTickDt);
                reference::advanceField(*p.plain, kTickDt);
                ASSERT_TRUE(sameOrBothNaN(*p.shipped, *p.plain)) << "step " << step;
            }
        }
    });
}

// Each way the walls can change between two steps must reach the very next
// step: a wall kept from before the edit would leak, reflect or block where
// there is air now, and the other way round.
TEST(StepEquivalence, EveryKindOfWallEditReachesTheNextStep) {
    testing::FakeControls controls;
    const CellCoord cell{60, 50};
    struct Edit {
        const char* name;
        void (*apply)(Lab&, AudioEngine&, const Controls&, CellCoord);
    };
    const Edit edits[] = {
        {"paint", [](Lab& lab, AudioEngine&, const Controls&, CellCoord c) { paintWallCell(lab.scene.grid, c.x, c.y, 1, 0.35); }},
        {"erase", [](Lab& lab, AudioEngine&, const Controls&, CellCoord c) { eraseWallCell(lab.scene.grid, c.x, c.y); }},
        {"menu: delete wall",
         [](Lab& lab, AudioEngine&, const Controls& k, CellCoord c) { applyCellMenuCommand(lab.scene, buildCellMenu(lab.scene, c), kDeleteWall, k); }},
        {"menu: glass",
         [](Lab& lab, AudioEngine&, const Controls& k, CellCoord c) { applyCellMenuCommand(lab.scene, buildCellMenu(lab.scene, c), kMaterialGlass, k); }},
        {"menu: thick",
         [](Lab& lab, AudioEngine&, const Controls& k, CellCoord c) { applyCellMenuCommand(lab.scene, buildCellMenu(lab.scene, c), kThicknessThick, k); }},
        {"menu: thin",
         [](Lab& lab, AudioEngine&, const Controls& k, CellCoord c) { applyCellMenuCommand(lab.scene, buildCellMenu(lab.scene, c), kThicknessThin, k); }},
        {"fill empty", [](Lab& lab, AudioEngine&, const Controls&, CellCoord) { fillEmpty(lab.scene.grid); }},
        {"Room preset", [](Lab& lab, AudioEngine& a, const Controls&, CellCoord) { loadPreset(loadRoomScene, lab, a); }},
        {"clear", [](Lab& lab, AudioEngine& a, const Controls&, CellCoord) { loadPreset(clearScene, lab, a); }},
        {"grid assigned",
         [](Lab& lab, AudioEngine&, const Controls&, CellCoord c) {
             WallGrid other(kCellCount, emptyCell);
             for (int y = c.y - 3; y <= c.y + 3; ++y) paintWallCell(other, c.x + 1, y, 2, 0.45);
             lab.scene.grid = other;
         }},
    };
    test::forEachSimdLevel([&](SimdLevel) {
    Pair p;
        for (Lab* lab : {p.shipped.get(), p.plain.get()}) {
            buildToneTable(lab->tone);
            addSource(lab->scene.sources, cell.x - 2, cell.y, 440, 1.0);
            addSource(lab->scene.sources, cell.x + 3, cell.y + 1, 660, 1.0);
            // A wall beside the cell, so that the menu and paint edits change a
            // cell that already couples into its neighbours.
            paintWallCell(lab->scene.grid, cell.x, cell.y, 0, 1.2);
            paintWallCell(lab->scene.grid, cell.x, cell.y + 1, 0, 1.2);
        }
        for (int step = 0; step < 20; ++step) {
            varn::advanceField(*p.shipped, kTickDt);
            reference::advanceField(*p.plain, kTickDt);
        }
        for (const Edit& e : edits) {
            SCOPED_TRACE(e.name);
            for (Lab* lab : {p.shipped.get(), p.plain.get()}) {
                // Re-light the field after a clear, so that the edit has something to change.
                if (lab->scene.sources.empty()) addSource(lab->scene.sources, cell.x - 2, cell.y, 440, 1.0);
                e.apply(*lab, p.audio, controls, cell);
            }
            for (int step = 0; step < 4; ++step) {
                varn::advanceField(*p.shipped, kTickDt);
                reference::advanceField(*p.plain, kTickDt);
                ASSERT_TRUE(sameState(*p.shipped, *p.plain)) << "step " << step << " after the edit";
            }
        }
    });
}

TEST(GridCacheDeathTest, DebugBuildsStopAtACellWrittenBehindTheGenerationsBack) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check runs in debug builds only";
#else
    auto lab = std::make_unique<Lab>();
    varn::advanceField(*lab, kTickDt);
    EXPECT_DEATH(
        {
            lab->scene.grid[cellIndex(50, 50)].isWall = true;
            varn::advanceField(*lab, kTickDt);
        },
        "changed without moving the grid's generation on");
    // Through the function the same write is fine.
    editWallCell(lab->scene.grid, 50, 50).isWall = true;
    varn::advanceField(*lab, kTickDt);
#endif
}

}  // namespace
}  // namespace varn::reference
