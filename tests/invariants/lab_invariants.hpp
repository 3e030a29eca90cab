#pragma once
// What must hold after anything a person can do, checked the same way by the
// fuzz targets, the soak test and the random-input window test. Each check
// returns an empty string when everything holds, otherwise one line naming the
// first thing that does not. No test framework here: the fuzz targets use it too.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_engine.hpp"
#include "base/grid.hpp"
#include "base/clamp.hpp"
#include "sim/lab.hpp"

namespace varn::invariants {

// The step clamps every interior value it writes to [-3, 3].
inline constexpr double kFieldClamp = 3.0;
// The mixer's soft clipper tops out at 30000; the peak is divided by 32760.
inline constexpr int kSampleLimit = 30000;
inline constexpr double kPeakLimit = 30000.0 / 32760.0;

inline bool wholeCellInGrid(double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && x == std::trunc(x) && y == std::trunc(y) &&
           x >= 0 && x <= kGridWidth - 1 && y >= 0 && y <= kGridHeight - 1;
}

inline std::string describeCell(const char* what, int index) {
    return std::string(what) + " at (" + std::to_string(index % kGridWidth) + ", " +
           std::to_string(index / kGridWidth) + ")";
}

// What the last step's source drive may have added on top of the clamp, per
// cell: each source's largest tone sample times its amplitude and 1.35 on its
// driven cell, 0.35 of that on the four around it. The sources must be the
// ones the last step drove (no edit since).
inline std::vector<double> driveAllowance(const Lab& lab) {
    double peak = 1.0;  // the sine fallback
    if (!lab.tone.samples.empty()) {
        const auto [lo, hi] = std::minmax_element(lab.tone.samples.begin(), lab.tone.samples.end());
        peak = std::max(-static_cast<double>(*lo), static_cast<double>(*hi));
    }
    std::vector<double> allowance(kCellCount, 0.0);
    for (const SoundSource& s : lab.scene.sources) {
        const int cx = clamp(static_cast<int>(s.x), 1, kGridWidth - 2);
        const int cy = clamp(static_cast<int>(s.y), 1, kGridHeight - 2);
        const double u = peak * std::abs(s.amplitude) * 1.35;
        allowance[cellIndex(cx, cy)] += u;
        for (int n : {cellIndex(cx + 1, cy), cellIndex(cx - 1, cy), cellIndex(cx, cy + 1),
                      cellIndex(cx, cy - 1)})
            allowance[n] += 0.35 * u;
    }
    // Slack for the rounding of the interpolation and of the sums.
    for (double& a : allowance) a = a * (1.0 + 1e-9) + 1e-12;
    return allowance;
}

// The scene: grid size, whole-numbered positions inside the grid, the sizes
// of the field buffers.
inline std::string checkScene(const Lab& lab) {
    if (lab.scene.grid.size() != static_cast<std::size_t>(kCellCount))
        return "the wall grid has " + std::to_string(lab.scene.grid.size()) + " cells";
    for (std::size_t i = 0; i < lab.scene.sources.size(); ++i) {
        const SoundSource& s = lab.scene.sources[i];
        if (!wholeCellInGrid(s.x, s.y))
            return "source " + std::to_string(i) + " at (" + std::to_string(s.x) + ", " +
                   std::to_string(s.y) + ") is not on a cell of the grid";
        if (!std::isfinite(s.frequency) || !std::isfinite(s.amplitude))
            return "source " + std::to_string(i) + " has a non-finite tone";
    }
    if (lab.scene.listener.present && !wholeCellInGrid(lab.scene.listener.x, lab.scene.listener.y))
        return "the listener at (" + std::to_string(lab.scene.listener.x) + ", " +
               std::to_string(lab.scene.listener.y) + ") is not on a cell of the grid";
    const FieldBuffers& f = lab.field;
    for (const PressureField* p : {&f.previous, &f.current, &f.next})
        if (p->size() != static_cast<std::size_t>(kCellCount)) return "a pressure array changed size";
    return {};
}

// The field: finite everywhere, and `current` inside the clamp plus what the
// last drive added. Only meaningful right after a step, before any edit of
// the sources.
inline std::string checkFieldAfterStep(const Lab& lab) {
    const FieldBuffers& f = lab.field;
    for (const PressureField* p : {&f.previous, &f.current, &f.next}) {
        for (int j = 0; j < kCellCount; ++j)
            if (!std::isfinite((*p)[j])) return describeCell("a non-finite pressure", j);
    }
    bool withinClamp = true;
    for (int y = 1; y <= kGridHeight - 2 && withinClamp; ++y)
        for (int x = 1; x <= kGridWidth - 2; ++x)
            withinClamp = withinClamp && std::abs(f.current[cellIndex(x, y)]) <= kFieldClamp;
    if (withinClamp) return {};
    const std::vector<double> allowance = driveAllowance(lab);
    for (int y = 1; y <= kGridHeight - 2; ++y) {
        for (int x = 1; x <= kGridWidth - 2; ++x) {
            const int j = cellIndex(x, y);
            if (std::abs(f.current[j]) > kFieldClamp + allowance[j])
                return describeCell("pressure ", j) + " is " + std::to_string(f.current[j]) +
                       ", beyond the clamp and the drive";
        }
    }
    return {};
}

// The field alone, at any time: every value finite.
inline std::string checkFieldFinite(const Lab& lab) {
    const FieldBuffers& f = lab.field;
    for (const PressureField* p : {&f.previous, &f.current, &f.next}) {
        for (int j = 0; j < kCellCount; ++j)
            if (!std::isfinite((*p)[j])) return describeCell("a non-finite pressure", j);
    }
    return {};
}

// peakLevel as the mixer stores it: never negative, never past the clipper's top.
inline std::string checkPeak(double peakLevel) {
    if (!(peakLevel >= 0.0 && peakLevel <= kPeakLimit))
        return "peakLevel is " + std::to_string(peakLevel);
    return {};
}

// One rendered block and the peak it stored.
inline std::string checkBlock(const std::int16_t* samples, std::size_t count, double peakLevel) {
    for (std::size_t i = 0; i < count; ++i) {
        if (std::abs(static_cast<int>(samples[i])) > kSampleLimit)
            return "sample " + std::to_string(i) + " is " + std::to_string(samples[i]);
    }
    return checkPeak(peakLevel);
}

// The published snapshot: one finite gain pair per source.
inline std::string checkSnapshot(const AudioSnapshot& s) {
    if (s.gains.size() != s.sources.size()) return "the snapshot has a gain count unlike its sources";
    for (const StereoGain& g : s.gains)
        if (!std::isfinite(g.left) || !std::isfinite(g.right)) return "a non-finite gain";
    if (!std::isfinite(s.pickupLeft) || !std::isfinite(s.pickupRight)) return "a non-finite pickup";
    return {};
}

}  // namespace varn::invariants
