#pragma once
// Seeded random scenes of the kind a person can build (and a scene file can
// hold): painted and erased rectangles and single cells of every material
// with thicknesses of full double precision, sources in whole cells with any
// tone in range, stacked or on the border, the listener anywhere or absent,
// and any atmosphere the sliders reach. Plus a bit-for-bit comparison of two
// scenes as a scene file describes them.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "scene/presets.hpp"
#include "scene/scene.hpp"

namespace varn::testing_support {

class SceneRandom {
public:
    explicit SceneRandom(std::uint64_t seed) : engine_(seed) {}
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    // Either end now and then, otherwise any double between them.
    double inRange(double lo, double hi) {
        const auto pick = engine_() % 8;
        if (pick == 0) return lo;
        if (pick == 1) return hi;
        return lo + (hi - lo) * unit();
    }
    int intIn(int lo, int hi) { return lo + static_cast<int>(engine_() % static_cast<std::uint64_t>(hi - lo + 1)); }
    bool chance(double p) { return unit() < p; }

private:
    std::mt19937_64 engine_;
};

inline Scene randomValidScene(std::uint64_t seed) {
    SceneRandom rng(seed);
    Scene scene;
    const ScenePreset presets[] = {clearScene, loadOpenScene, loadRoomScene, loadCorridorScene, loadDemoScene};
    presets[rng.intIn(0, 4)](scene);
    const int edits = rng.intIn(0, 40);
    for (int i = 0; i < edits; ++i) {
        const int x0 = rng.intIn(0, kGridWidth - 1), y0 = rng.intIn(0, kGridHeight - 1);
        const int x1 = rng.chance(0.3) ? x0 : rng.intIn(0, kGridWidth - 1);
        const int y1 = rng.chance(0.3) ? y0 : rng.intIn(0, kGridHeight - 1);
        const auto material = static_cast<MaterialId>(rng.intIn(0, 2));
        // A few thicknesses recur, so neighbouring rectangles merge or not.
        const double thickness = rng.chance(0.5) ? 0.05 + 0.25 * rng.intIn(0, 11) : rng.inRange(0.05, 3.0);
        switch (rng.intIn(0, 5)) {
            case 0:
                for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
                    for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) eraseWallCell(scene.grid, x, y);
                break;
            case 1: paintWallCell(scene.grid, x0, y0, material, thickness); break;
            case 2: eraseWallCell(scene.grid, x0, y0); break;
            default:
                paintWallRect(scene.grid, std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1),
                              material, thickness);
                break;
        }
    }
    const int sources = rng.intIn(0, 6);
    for (int i = 0; i < sources; ++i) {
        const CellCoord cell = rng.chance(0.2) && !scene.sources.empty()
                                   ? CellCoord{static_cast<int>(scene.sources[0].x), static_cast<int>(scene.sources[0].y)}
                                   : CellCoord{rng.intIn(0, kGridWidth - 1), rng.intIn(0, kGridHeight - 1)};
        placeSource(scene.sources, scene.listener, cell, rng.inRange(60, 1600), rng.inRange(0, 1));
    }
    if (rng.chance(0.3)) placeListener(scene.listener, {rng.intIn(0, kGridWidth - 1), rng.intIn(0, kGridHeight - 1)});
    if (rng.chance(0.2)) deleteListener(scene.listener);
    setAtmosphere(scene.atmosphere, rng.inRange(-20, 50), rng.inRange(0, 1), rng.inRange(0, 30));
    return scene;
}

inline bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The first difference between two scenes in what a scene file holds, or an
// empty string. Air cells hold nothing a file keeps (what an erased cell
// remembers is read by no one), so only their being air is compared.
inline std::string sceneDifference(const Scene& a, const Scene& b) {
    std::ostringstream out;
    if (a.grid.size() != b.grid.size()) return "grid sizes differ";
    for (std::size_t i = 0; i < a.grid.size(); ++i) {
        const WallCell& p = a.grid[i];
        const WallCell& q = b.grid[i];
        if (p.isWall != q.isWall || (p.isWall && (p.material != q.material || !sameBits(p.thickness, q.thickness)))) {
            out << "cell " << i % kGridWidth << "," << i / kGridWidth << " differs";
            return out.str();
        }
    }
    if (a.sources.size() != b.sources.size()) return "source counts differ";
    for (std::size_t i = 0; i < a.sources.size(); ++i) {
        const SoundSource& s = a.sources[i];
        const SoundSource& t = b.sources[i];
        if (!sameBits(s.x, t.x) || !sameBits(s.y, t.y) || !sameBits(s.frequency, t.frequency) ||
            !sameBits(s.amplitude, t.amplitude) || !sameBits(s.phase, t.phase) ||
            !sameBits(s.samplePosition, t.samplePosition)) {
            out << "source " << i << " differs";
            return out.str();
        }
    }
    if (a.listener.present != b.listener.present) return "listener presence differs";
    if (a.listener.present && (!sameBits(a.listener.x, b.listener.x) || !sameBits(a.listener.y, b.listener.y)))
        return "listener position differs";
    if (!sameBits(a.atmosphere.temperatureC, b.atmosphere.temperatureC) ||
        !sameBits(a.atmosphere.humidity, b.atmosphere.humidity) ||
        !sameBits(a.atmosphere.speedBoost, b.atmosphere.speedBoost))
        return "atmosphere differs";
    return {};
}

}  // namespace varn::testing_support
