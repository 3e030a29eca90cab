/*
 * Checks the status line from scene to finished string: a scene is loaded or cleared, statusValues
 * gathers its numbers, and statusText formats them. Fixed strings pin whole results, while a
 * printf rendering serves as the reference for a spread of values. The peak percentage is also
 * tested on its own.
 */
#include "render/status_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "scene/presets.hpp"
#include "scene/scene.hpp"
#include "scene/speed_of_sound.hpp"

namespace varn {
namespace {

TEST(StatusText, DemoSceneAtTheStartSliderValues) {
    Scene scene;
    loadDemoScene(scene);
    // The temperature of 17.8 must appear rounded, as 18.
    setAtmosphere(scene.atmosphere, 17.8, 0.7, 3.6);
    const std::string text = statusText(statusValues(scene, 0.0));
    EXPECT_EQ(text,
              "Sources: 2  |  Listener: on  |  c = 345.1 m/s  |  T = 18 C  |  Peak 0%  |  "
              "WASD = move  |  Right-click = edit");
    EXPECT_EQ(text.size(), 109u);
}

TEST(StatusText, AfterClearNoSourcesAndNoListener) {
    Scene scene;
    loadDemoScene(scene);
    clearScene(scene);
    const std::string text = statusText(statusValues(scene, 0.0));
    // Searching backwards from position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(text.rfind("Sources: 0  |  Listener: off  |  ", 0), 0u) << text;
}

// The window's original formatting was printf-style; the text must match it
// for every value, rounding of halves and negative temperatures included.
TEST(StatusText, MatchesPrintfFormattingAcrossTheSliderRanges) {
    // 2.5 and 49.5 are exact in binary, so they are true ties; -0.4 rounds to a zero that keeps
    // its minus sign in printf.
    const StatusValues cases[] = {
        {0, false, -20.0, 1.0, 0.0},    {1, true, 50.0, 1.0, 0.915},  {7, true, 2.5, 0.0, 0.5},
        {12, false, -0.4, 0.3, 0.12},   {300, true, 49.5, 0.55, 1.0}, {3, true, 10.0, 0.7, 0.01},
    };
    for (const StatusValues& v : cases) {
        char expected[360];
        // Speed and percentage come from the shared helpers, so this comparison covers formatting,
        // not their arithmetic.
        std::snprintf(expected, sizeof expected,
                      "Sources: %d  |  Listener: %s  |  c = %.1f m/s  |  T = %.0f C  |  Peak %d%%  |  "
                      "WASD = move  |  Right-click = edit",
                      v.sourceCount, v.listenerPresent ? "on" : "off",
                      speedOfSound(v.temperatureC, v.humidity), v.temperatureC,
                      peakPercent(v.peakLevel));
        EXPECT_EQ(statusText(v), expected);
    }
    EXPECT_NE(statusText({0, false, -20.0, 1.0, 0.0}).find("c = 318.5 m/s  |  T = -20 C"),
              std::string::npos);
}

// Fractions are dropped, not rounded: 30000/32760 is about 91.6% and gives 91. Out-of-range peaks
// clamp first, so 1.5 gives 100 and -0.2 gives 0.
TEST(PeakPercent, TruncatesTheClampedPercentage) {
    const struct {
        double peak;
        int percent;
    } cases[] = {{0.0, 0},  {0.0099, 0}, {0.01, 1},    {0.855, 85},           {0.86, 86},
                 {1.0, 100}, {1.5, 100}, {-0.2, 0},    {30000.0 / 32760.0, 91}};
    for (const auto& c : cases) EXPECT_EQ(peakPercent(c.peak), c.percent) << c.peak;
}

}  // namespace
}  // namespace varn
