#include "render/colour_ramp.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace varn {

namespace {

struct Channels {
    int red;
    int green;
    int blue;
};

Channels rampChannels(double h) {
    const double a = std::pow(h, 0.78);
    // Red rises fastest and reaches 255 at a ≈ 0.89; it is held there.
    int red = static_cast<int>((1.0 - std::pow(1.0 - a, 1.5)) * 230.0 + 34.0);
    if (red > 255) red = 255;
    const int green = static_cast<int>(std::pow(a, 0.9) * 220.0 + 20.0);
    const int blue = static_cast<int>(a * 235.0 + 10.0);
    return {red, green, blue};
}

std::uint32_t pack(const Channels& c) {
    return static_cast<std::uint32_t>(c.red) * 65536u + static_cast<std::uint32_t>(c.green) * 256u +
           static_cast<std::uint32_t>(c.blue);
}

// Non-negative doubles are ordered like their bit patterns, so a search over
// the patterns visits every double between two levels.
double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
std::uint64_t toBits(double h) { return std::bit_cast<std::uint64_t>(h); }

// The smallest h in (0, 1] at which `channel` reaches `value`, given that it
// is below `value` at 0 and reaches it at 1.
template <typename Channel>
double firstLevelReaching(Channel channel, int value) {
    std::uint64_t below = toBits(0.0);
    std::uint64_t reached = toBits(1.0);
    while (reached - below > 1) {
        const std::uint64_t mid = below + (reached - below) / 2;
        if (channel(fromBits(mid)) >= value) {
            reached = mid;
        } else {
            below = mid;
        }
    }
    return fromBits(reached);
}

template <typename Channel>
void addSteps(Channel channel, double* out, int& n) {
    const int first = channel(0.0);
    const int last = channel(1.0);
    for (int value = first + 1; value <= last; ++value) out[n++] = firstLevelReaching(channel, value);
}

ColourRamp buildRamp() {
    ColourRamp ramp;
    double steps[ColourRamp::kMaxSteps];
    int n = 0;
    addSteps([](double h) { return rampChannels(h).red; }, steps, n);
    addSteps([](double h) { return rampChannels(h).green; }, steps, n);
    addSteps([](double h) { return rampChannels(h).blue; }, steps, n);
    std::sort(steps, steps + n);
    n = static_cast<int>(std::unique(steps, steps + n) - steps);

    ramp.count = n;
    ramp.pixel[0] = rampFormulaPixel(0.0);
    for (int i = 0; i < n; ++i) {
        ramp.breakpoint[i] = steps[i];
        ramp.pixel[i + 1] = rampFormulaPixel(steps[i]);
    }
    ramp.breakpoint[n] = std::numeric_limits<double>::infinity();

    int i = 0;
    for (int b = 0; b <= ColourRamp::kBuckets; ++b) {
        const double low = static_cast<double>(b) / ColourRamp::kBuckets;
        while (i < n && ramp.breakpoint[i] <= low) ++i;
        ramp.firstStep[b] = static_cast<std::uint16_t>(i);
    }
    return ramp;
}

}  // namespace

std::uint32_t rampFormulaPixel(double h) { return pack(rampChannels(h)); }

const ColourRamp& colourRamp() {
    // A pure function of the formula, built once; nothing ever writes it.
    static const ColourRamp ramp = buildRamp();
    return ramp;
}

}  // namespace varn
