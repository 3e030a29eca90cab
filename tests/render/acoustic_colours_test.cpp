// The acoustic view's colours: the level ramp and its signed counterpart,
// the decibel scale against the closed form, and the walls drawn over both.

#include "render/acoustic_colours.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/materials.hpp"

namespace varn {
namespace {

int red(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
int green(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
int blue(std::uint32_t c) { return static_cast<int>(c & 0xFF); }
// Rec. 709 luma, scaled by 10000 to stay in integers.
int luma(std::uint32_t c) { return 2126 * red(c) + 7152 * green(c) + 722 * blue(c); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The three ramps, each a function of the level in dB.
struct Ramp {
    const char* name;
    std::uint32_t (*colour)(double);
};
const Ramp kRamps[] = {
    {"level", [](double db) { return levelColour(db); }},
    {"positive pressure", [](double db) { return pressureColour(db, false); }},
    {"negative pressure", [](double db) { return pressureColour(db, true); }},
};

TEST(AcousticRamps, BlackAtAndBelowTheFloorAndForNoLevel) {
    for (const Ramp& r : kRamps) {
        SCOPED_TRACE(r.name);
        for (double db : {kLevelFloorDb, 29.99, 0.0, -50.0, -kInf, kNaN}) EXPECT_EQ(r.colour(db), 0u) << db;
        EXPECT_NE(r.colour(kLevelFloorDb + 0.5), 0u);
    }
}

TEST(AcousticRamps, BrighterWithEveryStepUpAndClampedAboveTheCeiling) {
    for (const Ramp& r : kRamps) {
        SCOPED_TRACE(r.name);
        int previous = -1;
        int rises = 0;
        for (double db = 20.0; db <= 110.0; db += 0.01) {
            const int l = luma(r.colour(db));
            ASSERT_GE(l, previous) << db << " dB";
            rises += l > previous ? 1 : 0;
            previous = l;
        }
        // Hundreds of distinguishable steps, not a handful of bands.
        EXPECT_GT(rises, 250);
        // The top is bright, well above the middle, and held past the ceiling.
        EXPECT_GT(luma(r.colour(kLevelCeilingDb)), 1'800'000);
        EXPECT_GT(luma(r.colour(kLevelCeilingDb)), 2 * luma(r.colour(65.0)));
        EXPECT_EQ(r.colour(kLevelCeilingDb), r.colour(140.0));
        EXPECT_EQ(r.colour(kLevelCeilingDb), r.colour(kInf));
        EXPECT_EQ(r.colour(kLevelCeilingDb), r.colour(std::nextafter(kLevelCeilingDb, 200.0)));
    }
}

TEST(AcousticRamps, TheSignPicksTheHue) {
    for (double db = 31.0; db <= 100.0; db += 1.0) {
        const std::uint32_t warm = pressureColour(db, false);
        const std::uint32_t cool = pressureColour(db, true);
        EXPECT_GT(red(warm), blue(warm)) << db;
        EXPECT_GT(blue(cool), red(cool)) << db;
    }
}

TEST(AcousticRamps, DecibelsFollowTheReferencePressure) {
    EXPECT_DOUBLE_EQ(pressureLevelDb(2.0e-5), 0.0);
    EXPECT_DOUBLE_EQ(pressureLevelDb(-2.0e-4), 20.0);
    EXPECT_NEAR(pressureLevelDb(1.0), 93.9794, 1e-4);
    EXPECT_NEAR(pressureLevelDb(20.0), 120.0, 1e-12);
    EXPECT_EQ(pressureLevelDb(0.0), -kInf);
}

// ---- The pictures -----------------------------------------------------------

struct Grid {
    WallGrid walls = WallGrid(kCellCount, emptyCell);
};

TEST(ColouriseLevels, EachCellTakesTheRampColourOfItsLevel) {
    Grid g;
    FieldPicture picture;
    picture.pixels.assign(kCellCount, 0xDEADBEEFu);  // every pixel must be rewritten
    std::vector<double> levels(kCellCount, -kInf);
    const double cases[] = {10.0, 30.0, 30.5, 47.25, 65.0, 99.9, 100.0, 180.0, kNaN, kInf};
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) levels[cellIndex(20 + i, 30)] = cases[i];
    colouriseLevels(levels, g.walls, picture);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        EXPECT_EQ(picture.pixels[cellIndex(20 + i, 30)], levelColour(cases[i])) << cases[i];
    for (int i = 0; i < kCellCount; ++i)
        if (cellIndex(20, 30) > i || i >= cellIndex(30, 30)) {
            ASSERT_EQ(picture.pixels[i], 0u) << i;
        }
}

TEST(ColourisePressure, LoudAndFaintFrontsShowWithTheirSign) {
    Grid g;
    FieldPicture picture;
    std::vector<double> p(kCellCount, 0.0);
    struct Case { int x; double pa; };
    // 1 Pa by a source (94 dB), 1 mPa behind a wall (34 dB), 0.1 mPa (14 dB).
    const Case cases[] = {{10, 1.0}, {11, -1.0}, {12, 1.0e-3}, {13, -1.0e-3}, {14, 1.0e-4}, {15, -1.0e-4},
                          {16, 3.2}, {17, 1.0e6}, {18, kNaN}, {19, -0.0}};
    for (const Case& c : cases) p[cellIndex(c.x, 50)] = c.pa;
    colourisePressure(p, g.walls, picture);
    const auto at = [&](int x) { return picture.pixels[cellIndex(x, 50)]; };

    EXPECT_GT(red(at(10)), blue(at(10)));
    EXPECT_GT(blue(at(11)), red(at(11)));
    // The same magnitude in the other hue: red and blue exchanged.
    EXPECT_EQ(red(at(10)), blue(at(11)));
    EXPECT_EQ(green(at(10)), green(at(11)));
    EXPECT_EQ(blue(at(10)), red(at(11)));
    // A millipascal still shows, dimmer than a pascal; a tenth of it does not.
    EXPECT_NE(at(12), 0u);
    EXPECT_NE(at(13), 0u);
    EXPECT_GT(red(at(12)), blue(at(12)));
    EXPECT_GT(blue(at(13)), red(at(13)));
    EXPECT_LT(luma(at(12)), luma(at(10)));
    EXPECT_EQ(at(14), 0u);
    EXPECT_EQ(at(15), 0u);
    // 3.2 Pa is 104 dB: past the ceiling, as bright as any louder pressure.
    EXPECT_EQ(at(16), at(17));
    EXPECT_EQ(at(16), pressureColour(kLevelCeilingDb, false));
    EXPECT_EQ(at(18), 0u);
    EXPECT_EQ(at(19), 0u);
    // The scale is v = sign(p)·clamp((L − 30)/70, 0, 1): 1 Pa at 0.9140.
    EXPECT_EQ(at(10), pressureColour(30.0 + 0.9140 * 70.0, false));
}

TEST(AcousticPictures, WallsKeepTheirMaterialColourAndFollowTheGrid) {
    Grid g;
    paintWallCell(g.walls, 70, 40, kConcrete, 0.3);
    paintWallCell(g.walls, 0, 115, kGlass, 0.01);
    paintWallCell(g.walls, 191, 0, kWood, 0.2);
    const std::vector<double> loud(kCellCount, 100.0);
    const std::vector<double> pressure(kCellCount, -5.0);
    FieldPicture levels;
    FieldPicture waves;
    colouriseLevels(loud, g.walls, levels);
    colourisePressure(pressure, g.walls, waves);
    for (const FieldPicture* picture : {&levels, &waves}) {
        EXPECT_EQ(picture->pixels[cellIndex(70, 40)], materialRow(kConcrete).colour);
        EXPECT_EQ(picture->pixels[cellIndex(0, 115)], materialRow(kGlass).colour);
        EXPECT_EQ(picture->pixels[cellIndex(191, 0)], materialRow(kWood).colour);
    }
    EXPECT_EQ(levels.pixels[cellIndex(71, 40)], levelColour(100.0));

    // A wall taken away shows the air under it at the next picture.
    eraseWallCell(g.walls, 70, 40);
    colouriseLevels(loud, g.walls, levels);
    EXPECT_EQ(levels.pixels[cellIndex(70, 40)], levelColour(100.0));
    EXPECT_EQ(levels.pixels[cellIndex(0, 115)], materialRow(kGlass).colour);
}

}  // namespace
}  // namespace varn
