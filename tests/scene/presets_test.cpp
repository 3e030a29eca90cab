/*
 * Runs the scene loaders, mostly on a scene already filled with other content, and checks what
 * they replace and what they leave alone. A table pairs each loader with its wall counts, sources
 * and listener. Probes then look at single cells on both sides of the walls' edges, so a layout
 * with the right total in the wrong place also fails. A load rebuilds walls, sources and playback
 * state, while the atmosphere stays as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scene/presets.hpp"
#include "scene/scene.hpp"

namespace varn {
namespace {

struct Counts {
    int concrete = 0;
    int glass = 0;
    int wood = 0;
};

Counts countWalls(const WallGrid& grid) {
    Counts c;
    for (const WallCell& cell : grid) {
        // Needed because an air cell also carries material 2; without this line every open cell
        // would count as wood.
        if (!cell.isWall) continue;
        if (cell.material == 0) ++c.concrete;
        if (cell.material == 1) ++c.glass;
        if (cell.material == 2) ++c.wood;
    }
    return c;
}

// Leaves something of everything a preset must replace.
void dirty(Scene& scene) {
    // Row 58 holds preset sources and every preset listener, and (94, 23) is open in the corridor,
    // so walls left behind here show up in the checks.
    for (int x = 0; x < kGridWidth; ++x) paintWallCell(scene.grid, x, 58, 1, 2.5);
    paintWallCell(scene.grid, 94, 23, 2, 0.1);
    addSource(scene.sources, 70, 70, 100, 0.3);
    scene.sources[0].samplePosition = 999;
    placeListener(scene.listener, {5, 5});
}

struct SourceSpec {
    double x, y, frequency, amplitude;
};

// `walls` is in the order concrete, glass, wood. `listener` is read only when `listenerPresent` is
// true.
struct PresetCase {
    const char* name;
    ScenePreset load;
    Counts walls;
    std::vector<SourceSpec> sources;
    bool listenerPresent;
    CellCoord listener;
};

// The wall counts are cell areas. Room: a frame 4 cells deep on the 192 x 116 grid encloses 184 x
// 108 cells, so 22272 - 19872 = 2400 are concrete, and a 17 x 5 block gives 85 of wood.
const std::vector<PresetCase>& presetCases() {
    static const std::vector<PresetCase> cases = {
        {"Clear", clearScene, {0, 0, 0}, {}, false, {}},
        {"Open", loadOpenScene, {0, 0, 0}, {{48, 58, 440, 0.72}}, true, {96, 58}},
        {"Room", loadRoomScene, {2400, 0, 85}, {{38, 58, 330, 0.78}}, true, {144, 58}},
        {"Corridor", loadCorridorScene, {5916, 225, 0}, {{24, 58, 220, 0.82}}, true, {153, 58}},
        {"Demo", loadDemoScene, {2400, 0, 85}, {{38, 58, 330, 0.78}, {128, 38, 660, 0.55}}, true,
         {144, 58}},
    };
    return cases;
}

TEST(Presets, EachSceneReplacesEverythingWithItsLayout) {
    for (const PresetCase& pc : presetCases()) {
        SCOPED_TRACE(pc.name);
        Scene scene;
        dirty(scene);
        pc.load(scene);

        const Counts walls = countWalls(scene.grid);
        EXPECT_EQ(walls.concrete, pc.walls.concrete);
        EXPECT_EQ(walls.glass, pc.walls.glass);
        EXPECT_EQ(walls.wood, pc.walls.wood);

        ASSERT_EQ(scene.sources.size(), pc.sources.size());
        for (std::size_t i = 0; i < pc.sources.size(); ++i) {
            const SoundSource& s = scene.sources[i];
            EXPECT_EQ(s.x, pc.sources[i].x);
            EXPECT_EQ(s.y, pc.sources[i].y);
            EXPECT_EQ(s.frequency, pc.sources[i].frequency);
            EXPECT_EQ(s.amplitude, pc.sources[i].amplitude);
            EXPECT_EQ(s.phase, 0.0);
            EXPECT_EQ(s.samplePosition, 0.0);
            EXPECT_FALSE(scene.grid[cellIndex(int(s.x), int(s.y))].isWall);
        }
        EXPECT_EQ(scene.listener.present, pc.listenerPresent);
        // clearScene leaves the old coordinates in place, so without a listener there is no
        // position to expect.
        if (pc.listenerPresent) {
            EXPECT_EQ(scene.listener.x, pc.listener.x);
            EXPECT_EQ(scene.listener.y, pc.listener.y);
            EXPECT_FALSE(scene.grid[cellIndex(pc.listener.x, pc.listener.y)].isWall);
        }
    }
}

TEST(Presets, WallsCarryTheirMaterialAndThickness) {
    struct Probe {
        CellCoord cell;
        bool isWall;
        MaterialId material;
        double thickness;
    };
    // Pairs of cells pin the edges: (3, 3) is the frame's last cell and (4, 4) the first open one,
    // and the block spans 88..104 by 56..60. Open cells must hold an empty cell's 2 and 0.2.
    const std::vector<Probe> room = {
        {{3, 3}, true, 0, 1.2},     {{188, 112}, true, 0, 1.2}, {{0, 115}, true, 0, 1.2},
        {{4, 4}, false, 2, 0.2},    {{88, 56}, true, 2, 0.45},  {{104, 60}, true, 2, 0.45},
        {{87, 58}, false, 2, 0.2},  {{105, 58}, false, 2, 0.2}, {{96, 55}, false, 2, 0.2},
        {{96, 61}, false, 2, 0.2},
    };
    // Concrete covers 9 columns at each side and 11 rows at top and bottom: 22272 - 174 x 94 =
    // 5916. The glass is 5 columns wide, 94..98, so its 225 cells make 45 rows, with openings such
    // as the one at (94, 23).
    const std::vector<Probe> corridor = {
        {{94, 14}, true, 1, 0.35},  {{98, 94}, true, 1, 0.35},  {{96, 58}, true, 1, 0.35},
        {{94, 23}, false, 2, 0.2},  {{93, 14}, false, 2, 0.2},  {{99, 14}, false, 2, 0.2},
        {{94, 102}, false, 2, 0.2}, {{8, 50}, true, 0, 0.9},    {{9, 50}, false, 2, 0.2},
        {{183, 50}, true, 0, 0.9},  {{182, 50}, false, 2, 0.2}, {{50, 10}, true, 0, 0.9},
        {{50, 11}, false, 2, 0.2},  {{50, 105}, true, 0, 0.9},  {{50, 104}, false, 2, 0.2},
    };
    const struct {
        const char* name;
        ScenePreset load;
        const std::vector<Probe>& probes;
    } scenes[] = {{"Room", loadRoomScene, room},
                  {"Demo", loadDemoScene, room},
                  {"Corridor", loadCorridorScene, corridor}};

    for (const auto& layout : scenes) {
        Scene scene;
        layout.load(scene);
        for (const Probe& p : layout.probes) {
            const WallCell& c = scene.grid[cellIndex(p.cell.x, p.cell.y)];
            SCOPED_TRACE(testing::Message() << layout.name << " (" << p.cell.x << ", " << p.cell.y << ")");
            EXPECT_EQ(c.isWall, p.isWall);
            EXPECT_EQ(c.material, p.material);
            EXPECT_EQ(c.thickness, p.thickness);
        }
    }
}

TEST(Presets, ReloadingRestartsTheSourcesAndKeepsTheAtmosphere) {
    Scene scene;
    loadDemoScene(scene);
    setAtmosphere(scene.atmosphere, -12.5, 0.25, 21);
    for (SoundSource& s : scene.sources) {
        s.samplePosition = 4410;
        s.phase = 1.0;
    }

    loadDemoScene(scene);
    ASSERT_EQ(scene.sources.size(), 2u);
    for (const SoundSource& s : scene.sources) {
        EXPECT_EQ(s.samplePosition, 0.0);
        EXPECT_EQ(s.phase, 0.0);
    }
    EXPECT_EQ(scene.atmosphere.temperatureC, -12.5);
    EXPECT_EQ(scene.atmosphere.humidity, 0.25);
    EXPECT_EQ(scene.atmosphere.speedBoost, 21.0);

    // Going from two sources to one shows that a load replaces the list and does not append to it.
    loadRoomScene(scene);
    EXPECT_EQ(scene.sources.size(), 1u);
}

TEST(ClearScene, EmptiesTheSceneButKeepsTheListenerPositionAndAtmosphere) {
    Scene scene;
    dirty(scene);
    setAtmosphere(scene.atmosphere, 40, 0.1, 12);
    clearScene(scene);

    // Asserts rather than expects, so a bad clear stops at the first wrong cell instead of
    // reporting up to 22272 of them.
    for (const WallCell& c : scene.grid) {
        ASSERT_FALSE(c.isWall);
        ASSERT_EQ(c.material, 2);
        ASSERT_EQ(c.thickness, 0.2);
    }
    EXPECT_EQ(scene.grid.size(), static_cast<std::size_t>(kCellCount));
    EXPECT_TRUE(scene.sources.empty());
    EXPECT_FALSE(scene.listener.present);
    EXPECT_EQ(scene.listener.x, 5);
    EXPECT_EQ(scene.listener.y, 5);
    EXPECT_EQ(scene.atmosphere.temperatureC, 40.0);
    EXPECT_EQ(scene.atmosphere.humidity, 0.1);
    EXPECT_EQ(scene.atmosphere.speedBoost, 12.0);
}

}  // namespace
}  // namespace varn
