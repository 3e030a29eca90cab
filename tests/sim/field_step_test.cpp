#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "reference/reference.hpp"
#include "scene/presets.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"

namespace varn {
namespace {

TEST(StepCoefficients, MatchTheWorkedAtmospheres) {
    struct Case {
        const char* name;
        double t, h, b;
        double c, e, k, l;
        double tolerance;  // half a unit in the last digit given
    };
    const Case cases[] = {
        {"start-up air", 18, 0.7, 3, 12.5829, 1.0857, 0.20737, 0.00234, 0.000005},
        {"hot humid boosted: k capped", 50, 1, 30, NAN, 1.18, 0.22, NAN, 1e-15},
        {"hot dry boosted", 50, 0, 30, NAN, 1.18, 0.22, 0.0106, 1e-15},
        {"boost above 6.3 saturates", 18, 0.7, 6.4, 12.5829, 1.18, NAN, 0.00234, 0.000005},
        {"negative boost adds nothing", 18, 0.7, -5, 12.5829, 1.0, NAN, 0.00234, 0.000005},
        {"no damping from heat up to 22 degrees", 22, 1, 0, NAN, 1.0, NAN, 0.0012, 1e-15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StepCoefficients co = stepCoefficients(c.t, c.h, c.b, kTickDt);
        if (!std::isnan(c.c)) {
            EXPECT_NEAR(co.speedFactor, c.c, std::max(c.tolerance, 0.00005));
        }
        if (!std::isnan(c.e)) {
            EXPECT_NEAR(co.boostFactor, c.e, std::max(c.tolerance, 0.00005));
        }
        if (!std::isnan(c.k)) {
            EXPECT_NEAR(co.waveCoefficient, c.k, c.tolerance);
        }
        if (!std::isnan(c.l)) {
            EXPECT_NEAR(co.airDamping, c.l, c.tolerance);
        }
    }

    // Before the cap the hot humid case would have been 0.2752.
    const StepCoefficients hot = stepCoefficients(50, 1, 30, kTickDt);
    const double raw = hot.speedFactor * hot.boostFactor * kTickDt;
    EXPECT_NEAR(raw * raw, 0.2752, 0.00005);
    EXPECT_EQ(hot.waveCoefficient, 0.22);
    EXPECT_EQ(stepCoefficients(18, 0.7, 7, kTickDt).boostFactor,
              stepCoefficients(18, 0.7, 30, kTickDt).boostFactor);
}

// Every cell of `field` other than the listed ones must be exactly zero.
void expectZeroExcept(const PressureField& field, const std::vector<int>& except) {
    for (int j = 0; j < kCellCount; ++j) {
        if (std::find(except.begin(), except.end(), j) != except.end()) continue;
        ASSERT_EQ(field[j], 0.0) << "cell " << j % kGridWidth << "," << j / kGridWidth;
    }
}

TEST(AdvanceField, AnImpulseSpreadsToTheFourNeighbours) {
    const struct {
        double t, h, b;
    } atmospheres[] = {{18, 0.7, 3}, {50, 1, 30}, {-20, 0, 0}};
    for (const auto& a : atmospheres) {
        SCOPED_TRACE(testing::Message() << a.t << " " << a.h << " " << a.b);
        Lab lab;
        setAtmosphere(lab.scene.atmosphere, a.t, a.h, a.b);
        const int j = cellIndex(96, 58);
        lab.field.current[j] = 1.0;
        advanceField(lab, kTickDt);

        const StepCoefficients co = stepCoefficients(a.t, a.h, a.b, kTickDt);
        const double k = co.waveCoefficient;
        const double l = co.airDamping;
        // -4k + (2 - l), the order the stencil sums in.
        EXPECT_EQ(lab.field.current[j], -4.0 * k + (2.0 - l));
        EXPECT_NEAR(lab.field.current[j], 2 - l - 4 * k, 1e-15);
        const std::vector<int> neighbours = {j - 1, j + 1, j - kGridWidth, j + kGridWidth};
        for (int n : neighbours) EXPECT_EQ(lab.field.current[n], k);
        std::vector<int> lit = neighbours;
        lit.push_back(j);
        expectZeroExcept(lab.field.current, lit);
        // The impulse moved into the previous role; the stale array is now next.
        EXPECT_EQ(lab.field.previous[j], 1.0);
    }
    // Start-up air: 2 - 0.00234 - 4 * 0.20737, to the digits k is known to.
    Lab lab;
    lab.field.current[cellIndex(96, 58)] = 1.0;
    advanceField(lab, kTickDt);
    EXPECT_NEAR(lab.field.current[cellIndex(96, 58)], 1.16818, 0.00003);
}

TEST(AdvanceField, WallCellsOnlyDecayWhatTheyHold) {
    struct Case {
        MaterialId material;
        double thickness;
        double previous, current, expected;
    };
    // Every material's impedance puts the reflection at the 0.92 cap.
    const Case cases[] = {
        {0, 1.2, 0.0, 1.0, 0.92},       {0, 1.2, 1.0, 0.0, 0.08 * 0.35},
        {1, 0.35, 0.0, 1.0, 0.92},      {2, 3.0, 1.0, 0.0, 0.08 * 0.35},
        {7, 0.2, 0.0, 1.0, 0.92},       {-4, 0.2, 1.0, 0.0, 0.08 * 0.35},
        {0, 1.2, -2.0, 1.5, 0.92 * 1.5 + 0.08 * 0.35 * -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "material " << c.material << " p " << c.current
                                        << " q " << c.previous);
        Lab lab;
        const int j = cellIndex(60, 40);
        paintWallCell(lab.scene.grid, 60, 40, c.material, c.thickness);
        lab.field.previous[j] = c.previous;
        lab.field.current[j] = c.current;
        // Loud neighbours must not reach into the wall.
        lab.field.current[j - 1] = 2.0;
        lab.field.current[j + kGridWidth] = -2.0;
        advanceField(lab, kTickDt);
        EXPECT_NEAR(lab.field.current[j], c.expected, 1e-15);
    }
}

TEST(AdvanceField, ClampsToThreeBeforeTheBorderAndTheDrive) {
    Lab lab;  // no tone table: the sine drive gives s = 1 at phase pi/2
    const double l = stepCoefficients(18, 0.7, 3, kTickDt).airDamping;
    const int inner = cellIndex(50, 50);    // d = 50: no border factor
    const int innerNeg = cellIndex(60, 60);
    const int rim = cellIndex(5, 50);       // d = 5: factor 0.765
    const int rimNeg = cellIndex(50, 5);
    // With p = 0 and quiet neighbours the update is -(1 - l) q: about 5 and -7.
    lab.field.previous[inner] = -5.0 / (1.0 - l);
    lab.field.previous[innerNeg] = 7.0 / (1.0 - l);
    lab.field.previous[rim] = -5.0 / (1.0 - l);
    lab.field.previous[rimNeg] = 7.0 / (1.0 - l);
    addSource(lab.scene.sources, 5, 50, 440, 1.0);
    lab.scene.sources[0].phase = 1.5707963267948966;

    advanceField(lab, kTickDt);
    const double rimFactor = 0.55 + 0.43 * (1.0 - 5.0 / 10.0);
    EXPECT_EQ(lab.field.current[inner], 3.0);
    EXPECT_EQ(lab.field.current[innerNeg], -3.0);
    EXPECT_NEAR(lab.field.current[rimNeg], -3.0 * 0.765, 1e-15);
    // The drive lands on top, neither clamped nor damped.
    EXPECT_EQ(lab.field.current[rim], 3.0 * rimFactor + 1.35);
    EXPECT_GT(lab.field.current[rim], 3.0);
}

TEST(AdvanceField, BorderFactorRisesFromTheEdgeAndStopsAtTenCells) {
    Lab lab;
    const double l = stepCoefficients(18, 0.7, 3, kTickDt).airDamping;
    // Each probe holds only a previous value, so its update is exactly 1 - l and
    // the probes do not reach each other within one step.
    struct Probe {
        int x, y, d;
        double factor;
    };
    std::vector<Probe> probes;
    const double expected[] = {0.55, 0.593, 0.636, 0.679, 0.722, 0.765,
                               0.808, 0.851, 0.894, 0.937, 1.0, 1.0, 1.0};
    for (int d = 1; d <= 12; ++d) {
        probes.push_back({d, 30, d, expected[d]});                // left side
        probes.push_back({kGridWidth - 1 - d, 80, d, expected[d]});  // right side
        probes.push_back({40 + 2 * d, d, d, expected[d]});         // top
        probes.push_back({140 - 2 * d, kGridHeight - 1 - d, d, expected[d]});  // bottom
    }
    for (const Probe& p : probes) lab.field.previous[cellIndex(p.x, p.y)] = -1.0;
    // Border cells are never updated; whatever the next array holds there is damped.
    const int edge = cellIndex(0, 58);
    lab.field.next[edge] = 1.0;

    advanceField(lab, kTickDt);
    for (const Probe& p : probes) {
        EXPECT_NEAR(lab.field.current[cellIndex(p.x, p.y)], (1.0 - l) * p.factor, 1e-15)
            << p.x << "," << p.y << " d=" << p.d;
    }
    EXPECT_EQ(lab.field.current[edge], 0.55);
}

TEST(AdvanceField, EdgeCellsAreDampedEveryStepTheyAreNext) {
    Lab lab;
    const int edge = cellIndex(0, 58);
    lab.field.previous[edge] = lab.field.current[edge] = lab.field.next[edge] = 1.0;
    // Each array is next once every three steps.
    const double expected[] = {0.55, 0.55, 0.55, 0.55 * 0.55, 0.55 * 0.55, 0.55 * 0.55, 0.55 * 0.55 * 0.55};
    for (double e : expected) {
        advanceField(lab, kTickDt);
        EXPECT_EQ(lab.field.current[edge], e);
    }
}

TEST(WallCoupling, LeaksFromInteriorWallNeighboursByTransmissionAndThickness) {
    struct Wall {
        int x, y;
        MaterialId material;
        double thickness;
        double pressure;
    };
    struct Case {
        const char* name;
        std::vector<Wall> walls;
        double expected;
    };
    const Case cases[] = {
        {"border wall on the left never couples", {{0, 50, 0, 1.2, 1.0}}, 0.0},
        {"interior wall on the right", {{2, 50, 0, 1.2, 1.0}}, (1 - 0.144) * 0.08 * 0.06},
        {"glass pillar", {{2, 50, 1, 0.35, 2.0}}, (1 - 0.042) * 0.40 * 2.0 * 0.06},
        {"thick wall hits the lower bound", {{2, 50, 2, 10.0, 1.0}}, 0.01 * 0.06},
        {"negative thickness hits the upper bound", {{2, 50, 1, -20.0, 1.0}}, 0.95 * 0.06},
        {"material 7 leaks like wood", {{2, 50, 7, 0.5, 1.0}}, 0.94 * 0.24 * 0.06},
        {"material -4 leaks like concrete", {{2, 50, -4, 0.5, 1.0}}, 0.94 * 0.08 * 0.06},
        {"wall above", {{1, 49, 0, 0.5, 1.0}}, 0.94 * 0.08 * 0.06},
        {"wall below", {{1, 51, 1, 0.5, -1.0}}, 0.94 * 0.40 * -1.0 * 0.06},
        {"air neighbours give nothing", {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lab lab;
        // Air pressure beside the cell never leaks in through coupling.
        for (int n : {cellIndex(0, 50), cellIndex(2, 50), cellIndex(1, 49), cellIndex(1, 51)}) {
            lab.field.current[n] = 0.5;
        }
        for (const Wall& w : c.walls) {
            paintWallCell(lab.scene.grid, w.x, w.y, w.material, w.thickness);
            lab.field.current[cellIndex(w.x, w.y)] = w.pressure;
        }
        EXPECT_NEAR(reference::wallCoupling(lab, 1, 50), c.expected, 1e-15);
    }
}

TEST(WallCoupling, SumsLeftRightUpDownAndIsZeroOnAWall) {
    Lab lab;
    const int x = 40, y = 40;
    paintWallCell(lab.scene.grid, x - 1, y, 0, 1.2);
    paintWallCell(lab.scene.grid, x + 1, y, 1, 0.35);
    paintWallCell(lab.scene.grid, x, y - 1, 2, 0.45);
    paintWallCell(lab.scene.grid, x, y + 1, 0, 0.9);
    lab.field.current[cellIndex(x - 1, y)] = 1.0;
    lab.field.current[cellIndex(x + 1, y)] = -0.5;
    lab.field.current[cellIndex(x, y - 1)] = 0.25;
    lab.field.current[cellIndex(x, y + 1)] = 2.0;
    const double expected = 0.0 + (1 - 0.12 * 1.2) * 0.08 * 1.0 * 0.06 +
                            (1 - 0.12 * 0.35) * 0.40 * -0.5 * 0.06 +
                            (1 - 0.12 * 0.45) * 0.24 * 0.25 * 0.06 +
                            (1 - 0.12 * 0.9) * 0.08 * 2.0 * 0.06;
    EXPECT_EQ(reference::wallCoupling(lab, x, y), expected);

    paintWallCell(lab.scene.grid, x, y, 1, 1.0);
    EXPECT_EQ(reference::wallCoupling(lab, x, y), 0.0);
}

TEST(WallCoupling, NoSideOfTheBorderCouples) {
    // Interior cells at each edge, with a wall in the border cell beside them.
    const int cells[][4] = {{1, 50, 0, 50}, {190, 50, 191, 50}, {50, 1, 50, 0}, {50, 114, 50, 115}};
    for (const auto& c : cells) {
        Lab lab;
        paintWallCell(lab.scene.grid, c[2], c[3], 1, 0.1);
        lab.field.current[cellIndex(c[2], c[3])] = 2.0;
        EXPECT_EQ(reference::wallCoupling(lab, c[0], c[1]), 0.0) << c[0] << "," << c[1];
    }
}

TEST(AdvanceField, AirNextToAnInteriorWallPicksUpItsLeak) {
    Lab lab;
    paintWallCell(lab.scene.grid, 2, 50, 1, 0.35);
    paintWallCell(lab.scene.grid, 0, 60, 1, 0.35);
    lab.field.current[cellIndex(2, 50)] = 1.0;
    lab.field.current[cellIndex(0, 60)] = 1.0;
    advanceField(lab, kTickDt);
    const double k = stepCoefficients(18, 0.7, 3, kTickDt).waveCoefficient;
    const double leak = (1 - 0.12 * 0.35) * 0.40 * 1.0 * 0.06;
    // Both cells sit at d = 1; the wall still counts in the stencil, only the border one has no leak.
    const double factor = 0.55 + 0.43 * (1.0 - 9.0 / 10.0);
    EXPECT_NEAR(lab.field.current[cellIndex(1, 50)], (k + leak) * factor, 1e-15);
    EXPECT_NEAR(lab.field.current[cellIndex(1, 60)], k * factor, 1e-15);
}

// Runs `steps` steps on two scenes that differ only in the stored material ids.
void expectSameField(MaterialId stored, MaterialId row, MaterialId other) {
    auto build = [](Lab& lab, MaterialId material) {
        buildToneTable(lab.tone);
        for (int y = 30; y < 80; ++y) {
            paintWallCell(lab.scene.grid, 90, y, material, 0.3);
            paintWallCell(lab.scene.grid, 91, y, material, 0.3);
        }
        // Walls take in no pressure from the air; only a drive next to them fills
        // them, and only then does their leak differ by material.
        addSource(lab.scene.sources, 89, 55, 440, 1.0);
        addSource(lab.scene.sources, 60, 55, 440, 1.0);
    };
    Lab a, b, c;
    build(a, stored);
    build(b, row);
    build(c, other);
    for (int step = 0; step < 60; ++step) {
        advanceField(a, kTickDt);
        advanceField(b, kTickDt);
        advanceField(c, kTickDt);
    }
    EXPECT_EQ(a.field.current, b.field.current);
    EXPECT_EQ(a.field.previous, b.field.previous);
    // And the rows do make a difference, so the comparison means something.
    EXPECT_NE(a.field.current, c.field.current);
}

TEST(AdvanceField, OutOfRangeMaterialsBehaveAsTheNearestRow) {
    {
        SCOPED_TRACE("7 as Wood");
        expectSameField(7, 2, 0);
    }
    {
        SCOPED_TRACE("-4 as Concrete");
        expectSameField(-4, 0, 2);
    }
}

TEST(AdvanceField, AZeroFieldWithoutSourcesStaysExactlyZero) {
    const struct {
        ScenePreset load;
        double t, h, b;
    } cases[] = {
        {loadCorridorScene, 18, 0.7, 3},
        {loadDemoScene, 50, 1, 30},
        {loadRoomScene, -20, 0, -10},
    };
    for (const auto& c : cases) {
        Lab lab;
        buildToneTable(lab.tone);
        c.load(lab.scene);
        lab.scene.sources.clear();
        setAtmosphere(lab.scene.atmosphere, c.t, c.h, c.b);
        for (int step = 0; step < 50; ++step) advanceField(lab, kTickDt);
        for (const PressureField* f : {&lab.field.previous, &lab.field.current, &lab.field.next}) {
            EXPECT_TRUE(std::all_of(f->begin(), f->end(), [](double v) { return v == 0.0; }));
        }
    }
}

}  // namespace
}  // namespace varn
