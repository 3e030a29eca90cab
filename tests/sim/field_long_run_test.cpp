/*
 * Steps eight combinations of scene and atmosphere through 3000 ticks and stops at the first cell
 * that is not finite or the first interior cell above its limit. That limit is the clamp of 3.0
 * plus what the sources can add on top of it, worked out once per case, so the tone table and the
 * sources must be final before the bound is taken. Retuned cases must also show pressure away from
 * their sources, so a field that stays silent cannot pass them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/presets.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"

namespace varn {
namespace {

// The most one step's drive can add to each cell: every source's peak push on
// its own cell and the neighbour share on the four around it.
std::vector<double> driveBound(const Lab& lab) {
    const auto [lo, hi] = std::minmax_element(lab.tone.samples.begin(), lab.tone.samples.end());
    const double peak = std::max(-static_cast<double>(*lo), static_cast<double>(*hi));
    std::vector<double> bound(kCellCount, 0.0);
    for (const SoundSource& s : lab.scene.sources) {
        // A source on the rim counts at the nearest interior cell: x = 0 becomes column 1.
        const int cx = std::clamp(static_cast<int>(s.x), 1, kGridWidth - 2);
        const int cy = std::clamp(static_cast<int>(s.y), 1, kGridHeight - 2);
        const double u = peak * std::abs(s.amplitude) * 1.35;
        // Shares add up, as if all sources peaked together. With a peak of 1, sources of amplitude
        // 1 at (96,58) and (96,59) give each of those cells 1.35 + 0.4725 = 1.8225, hence a limit
        // of about 4.82.
        bound[cellIndex(cx, cy)] += u;
        for (int n : {cellIndex(cx + 1, cy), cellIndex(cx - 1, cy), cellIndex(cx, cy + 1),
                      cellIndex(cx, cy - 1)}) {
            bound[n] += 0.35 * u;
        }
    }
    // A hair of slack for the rounding of the interpolation.
    for (double& b : bound) b *= 1.0 + 1e-9;
    return bound;
}

bool farFromSources(const Lab& lab, int x, int y) {
    for (const SoundSource& s : lab.scene.sources) {
        if (std::hypot(s.x - x, s.y - y) < 10.0) return false;
    }
    return true;
}

struct RunCase {
    const char* name;
    ScenePreset load;
    bool retuneTo440;  // the presets' own tones barely stir the field
    double t, h, b;
};

TEST(LongRun, EveryPresetStaysFiniteAndWithinTheClampFor3000Steps) {
    const RunCase cases[] = {
        {"Clear", clearScene, true, 17.8, 0.7, 3.6},
        {"Open", loadOpenScene, false, 17.8, 0.7, 3.6},
        {"Room", loadRoomScene, false, 17.8, 0.7, 3.6},
        {"Corridor", loadCorridorScene, false, 17.8, 0.7, 3.6},
        {"Demo", loadDemoScene, false, 17.8, 0.7, 3.6},
        {"Room at 440 Hz, hot and humid", loadRoomScene, true, 50, 1, 30},
        {"Corridor at 440 Hz, cold and dry", loadCorridorScene, true, -20, 0, 0},
        {"Demo at 440 Hz", loadDemoScene, true, 17.8, 0.7, 3.6},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Lab lab;
        buildToneTable(lab.tone);
        c.load(lab.scene);
        setAtmosphere(lab.scene.atmosphere, c.t, c.h, c.b);
        if (c.retuneTo440) {
            // Clear gets loud sources of its own, one of them driving a border-side cell.
            if (lab.scene.sources.empty()) {
                addSource(lab.scene.sources, 96, 58, 440, 1.0);
                addSource(lab.scene.sources, 0, 20, 440, 1.0);
                addSource(lab.scene.sources, 96, 59, 440, 1.0);
            }
            for (std::size_t i = 0; i < lab.scene.sources.size(); ++i) setSourceTone(lab.scene.sources, i, 440, 1.0);
        }
        const std::vector<double> bound = driveBound(lab);

        double loudest = 0.0;  // away from the sources
        for (int step = 0; step < 3000; ++step) {
            advanceField(lab, kTickDt);
            const PressureField& f = lab.field.current;
            for (int j = 0; j < kCellCount; ++j) {
                // A failed ASSERT leaves the whole test, so later cases do not run.
                ASSERT_TRUE(std::isfinite(f[j])) << "step " << step << " cell " << j;
            }
            for (int y = 1; y <= kGridHeight - 2; ++y) {
                for (int x = 1; x <= kGridWidth - 2; ++x) {
                    const int j = cellIndex(x, y);
                    // The step clamps before it adds the drive, so a driven cell may rightly
                    // exceed 3.0.
                    ASSERT_LE(std::abs(f[j]), 3.0 + bound[j])
                        << "step " << step << " cell " << x << "," << y;
                    // Cells near a source are loud from the drive alone and would hide a wave that
                    // never travelled.
                    if (farFromSources(lab, x, y)) loudest = std::max(loudest, std::abs(f[j]));
                }
            }
        }
        if (c.retuneTo440) {
            EXPECT_GT(loudest, 0.01) << "the wave never spread";
        }
    }
}

}  // namespace
}  // namespace varn
