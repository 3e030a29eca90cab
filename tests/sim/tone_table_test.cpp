/*
 * Checks the length, rate and waveform that buildToneTable produces, and that a second call on a
 * built table changes nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/tone_table.hpp"

namespace varn {
namespace {

TEST(ToneTable, HoldsTwoSecondsOfTheTwoPartialTone) {
    ToneTable table;
    EXPECT_FALSE(table.toneTableBuilt);
    buildToneTable(table);
    // Stops the test on a wrong length, because the checks below index the samples directly.
    ASSERT_EQ(table.samples.size(), static_cast<std::size_t>(kToneTableLength));
    EXPECT_EQ(table.toneSampleRate, 44100);
    EXPECT_TRUE(table.toneTableBuilt);

    EXPECT_EQ(table.samples[0], 0.0f);
    const auto [lo, hi] = std::minmax_element(table.samples.begin(), table.samples.end());
    EXPECT_NEAR(*hi, 0.6364, 0.00005);
    EXPECT_NEAR(*lo, -0.6364, 0.00005);
    // At 1/30 s the 440 Hz partial sits at -sqrt(3)/2 and the 880 Hz one at +sqrt(3)/2.
    EXPECT_NEAR(table.samples[1470], (0.18 - 0.55) * 0.8660254037844386, 1e-6);
}

TEST(ToneTable, BuildingAgainLeavesTheFirstTableAlone) {
    ToneTable table;
    buildToneTable(table);
    // The tone peaks near 0.6364, so 42 cannot come from a rebuild and would be overwritten by
    // one.
    table.samples[10] = 42.0f;
    const std::vector<float> before = table.samples;
    buildToneTable(table);
    EXPECT_EQ(table.samples, before);
    EXPECT_EQ(table.samples[10], 42.0f);
}

}  // namespace
}  // namespace varn
