#include "render/colourise.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "sim/lab.hpp"

namespace varn {
namespace {

struct Rgb {
    int red;
    int green;
    int blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

Rgb pixelAt(const FieldPicture& picture, int x, int y) {
    const std::uint32_t p = picture.pixels[cellIndex(x, y)];
    return Rgb{static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF),
               static_cast<int>(p & 0xFF)};
}

TEST(ColouriseField, SilentFieldWithoutWallsIsTheDarkBrownEverywhere) {
    auto lab = std::make_unique<Lab>();
    FieldPicture picture;
    picture.pixels.assign(kCellCount, 0xDEADBEEFu);  // every pixel must be rewritten
    colouriseField(*lab, picture);
    for (int i = 0; i < kCellCount; ++i) {
        ASSERT_EQ(picture.pixels[i], 34u * 65536u + 20u * 256u + 10u) << "cell " << i;
    }
}

struct WallCase {
    const char* name;
    MaterialId material;
    Rgb expected;
};

class WallColour : public testing::TestWithParam<WallCase> {};

TEST_P(WallColour, ShowsTheMaterialColourWhateverThePressure) {
    const WallCase& c = GetParam();
    auto lab = std::make_unique<Lab>();
    FieldPicture picture;
    paintWallCell(lab->scene.grid, 70, 40, c.material, 1.0);
    paintWallCell(lab->scene.grid, 0, 115, c.material, 1.0);
    lab->field.current[cellIndex(70, 40)] = 2.5;  // a lit wall cell is still drawn in its colour
    colouriseField(*lab, picture);
    EXPECT_EQ(pixelAt(picture, 70, 40), c.expected);
    EXPECT_EQ(pixelAt(picture, 0, 115), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Materials, WallColour,
    testing::Values(WallCase{"Concrete", 0, {100, 108, 126}}, WallCase{"Glass", 1, {90, 170, 220}},
                    WallCase{"Wood", 2, {130, 96, 62}},
                    WallCase{"AboveTheTableIsWood", 5, {130, 96, 62}},
                    WallCase{"BelowTheTableIsConcrete", -1, {100, 108, 126}}),
    [](const testing::TestParamInfo<WallCase>& info) { return std::string(info.param.name); });

// One air cell lit with `centre` and its four neighbours with `neighbours`.
struct AirCase {
    const char* name;
    int x;
    int y;
    double centre;
    double neighbours;
    Rgb expected;
};

class AirColour : public testing::TestWithParam<AirCase> {};

TEST_P(AirColour, FollowsTheRampOfTheSmoothedShadedMagnitude) {
    const AirCase& c = GetParam();
    auto lab = std::make_unique<Lab>();
    FieldPicture picture;
    PressureField& p = lab->field.current;
    p[cellIndex(c.x, c.y)] = c.centre;
    if (c.x > 0) p[cellIndex(c.x - 1, c.y)] = c.neighbours;
    if (c.x < kGridWidth - 1) p[cellIndex(c.x + 1, c.y)] = c.neighbours;
    if (c.y > 0) p[cellIndex(c.x, c.y - 1)] = c.neighbours;
    if (c.y < kGridHeight - 1) p[cellIndex(c.x, c.y + 1)] = c.neighbours;
    colouriseField(*lab, picture);
    EXPECT_EQ(pixelAt(picture, c.x, c.y), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ramp, AirColour,
    testing::Values(
        // Top row: unsmoothed, row factor 1, h = 1.18 clamped to 1.
        AirCase{"TopRowFullLevel", 50, 0, 1.0, 0.0, {255, 240, 245}},
        AirCase{"TopRowNegativeLooksTheSame", 50, 0, -1.0, 0.0, {255, 240, 245}},
        AirCase{"TopRowHalfLevel", 50, 0, 0.5, 0.0, {218, 171, 165}},
        // Bottom row: the row factor is exactly 0.18 (divisor 115).
        AirCase{"BottomRowFullLevel", 50, 115, 1.0, 0.0, {128, 94, 80}},
        // Interior row 60: s = 0.52 from four lit neighbours, 0.48 from a lit centre.
        AirCase{"InteriorSilentCellWithLitNeighbours", 100, 60, 0.0, 1.0, {168, 125, 113}},
        AirCase{"InteriorLitCellWithSilentNeighbours", 100, 60, 1.0, 0.0, {161, 119, 107}},
        AirCase{"InteriorNeighboursCountWhateverTheirSign", 100, 60, 0.0, -1.0, {168, 125, 113}},
        // The outermost ring is never smoothed: lit neighbours leave it dark.
        AirCase{"LeftColumnIgnoresItsNeighbours", 0, 60, 0.0, 1.0, {34, 20, 10}},
        AirCase{"RightColumnIgnoresItsNeighbours", 191, 60, 0.0, 1.0, {34, 20, 10}}),
    [](const testing::TestParamInfo<AirCase>& info) { return std::string(info.param.name); });

TEST(ColouriseField, SmoothingReadsWallNeighboursPressureToo) {
    auto lab = std::make_unique<Lab>();
    FieldPicture picture;
    paintWallCell(lab->scene.grid, 101, 60, 0, 1.0);
    lab->field.current[cellIndex(101, 60)] = 1.0;  // whatever the step left in the wall cell
    colouriseField(*lab, picture);
    // s = 0.13 at (100, 60): lit, unlike a cell two columns away.
    EXPECT_NE(pixelAt(picture, 100, 60), (Rgb{34, 20, 10}));
    EXPECT_EQ(pixelAt(picture, 99, 60), (Rgb{34, 20, 10}));
}

TEST(ColouriseField, HugePressuresSaturateWithoutSpillingIntoOtherChannels) {
    auto lab = std::make_unique<Lab>();
    FieldPicture picture;
    const double big = std::numeric_limits<double>::max();
    for (int i = 0; i < kCellCount; ++i) lab->field.current[i] = (i % 2 == 0) ? big : -big;
    paintWallCell(lab->scene.grid, 10, 0, 1, 1.0);
    colouriseField(*lab, picture);
    for (int x = 0; x < kGridWidth; ++x) {
        if (x == 10) continue;
        ASSERT_EQ(pixelAt(picture, x, 0), (Rgb{255, 240, 245})) << "column " << x;
    }
    EXPECT_EQ(pixelAt(picture, 10, 0), (Rgb{90, 170, 220}));
    for (int i = 0; i < kCellCount; ++i) ASSERT_EQ(picture.pixels[i] >> 24, 0u) << "cell " << i;
    // The bottom row is shaded to 0.18 of the level but still saturated by the clamp of h.
    EXPECT_EQ(pixelAt(picture, 50, 115), (Rgb{255, 240, 245}));
}

}  // namespace
}  // namespace varn
