#pragma once
// The heat-map ramp of the air cells: the pixel for a shaded, clamped level
// h in [0, 1]. The formula takes three pow; the ramp table gives the same
// pixel from the points where one of the three channels steps to its next
// integer, found once from the formula itself.

#include <array>
#include <cstdint>

namespace varn {

// red·65536 + green·256 + blue for level h, by the formula (three pow).
std::uint32_t rampFormulaPixel(double h);

struct ColourRamp {
    // A pixel has at most 222 + 221 + 236 steps (red 34..255, green 20..240,
    // blue 10..245) above the silent pixel.
    static constexpr int kMaxSteps = 679;
    static constexpr int kBuckets = 4096;

    // breakpoint[i] is the smallest h whose pixel is pixel[i + 1]; pixel[0]
    // is the pixel of h = 0. breakpoint[count] is +infinity.
    int count = 0;
    std::array<double, kMaxSteps + 1> breakpoint{};
    std::array<std::uint32_t, kMaxSteps + 1> pixel{};
    // The number of breakpoints at or below b / kBuckets: where the search
    // for an h in [b / kBuckets, (b + 1) / kBuckets) starts.
    std::array<std::uint16_t, kBuckets + 1> firstStep{};
};

// Built on first use from rampFormulaPixel and never changed afterwards.
const ColourRamp& colourRamp();

// rampFormulaPixel(h) for any h in [0, 1], without a pow.
inline std::uint32_t rampPixel(const ColourRamp& ramp, double h) {
    int i = ramp.firstStep[static_cast<int>(h * ColourRamp::kBuckets)];
    while (h >= ramp.breakpoint[i]) ++i;
    return ramp.pixel[i];
}

}  // namespace varn
