#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/audio_engine.hpp"
#include "scene/presets.hpp"
#include "sim/lab.hpp"

namespace varn {
namespace {

using LoadFn = void (*)(Lab&, AudioEngine&);

struct Counts {
    int concrete = 0;
    int glass = 0;
    int wood = 0;
};

Counts countWalls(const WallGrid& grid) {
    Counts c;
    for (const WallCell& cell : grid) {
        if (!cell.isWall) continue;
        if (cell.material == 0) ++c.concrete;
        if (cell.material == 1) ++c.glass;
        if (cell.material == 2) ++c.wood;
    }
    return c;
}

bool allZero(const Lab& lab) {
    auto zero = [](const auto& v) {
        return std::all_of(v.begin(), v.end(), [](auto e) { return e == 0; });
    };
    return zero(lab.field.previous) && zero(lab.field.current) && zero(lab.field.next) &&
           zero(lab.pixels);
}

// Leaves something of everything a preset must replace or reset.
void dirty(Lab& lab) {
    for (int x = 0; x < kGridWidth; ++x) paintWallCell(lab.grid, x, 58, 1, 2.5);
    paintWallCell(lab.grid, 94, 23, 2, 0.1);
    addSource(lab.sources, 70, 70, 100, 0.3);
    lab.sources[0].samplePosition = 999;
    placeListener(lab.listener, {5, 5});
    lab.field.previous[500] = 1.0;
    lab.field.current[600] = -2.0;
    lab.field.next[700] = 0.5;
    lab.pixels[800] = 0x123456;
}

struct SourceSpec {
    double x, y, frequency, amplitude;
};

struct PresetCase {
    const char* name;
    LoadFn load;
    Counts walls;
    std::vector<SourceSpec> sources;
    bool listenerPresent;
    CellCoord listener;
};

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
        Lab lab;
        AudioEngine audio;
        dirty(lab);
        pc.load(lab, audio);

        const Counts walls = countWalls(lab.grid);
        EXPECT_EQ(walls.concrete, pc.walls.concrete);
        EXPECT_EQ(walls.glass, pc.walls.glass);
        EXPECT_EQ(walls.wood, pc.walls.wood);

        ASSERT_EQ(lab.sources.size(), pc.sources.size());
        for (std::size_t i = 0; i < pc.sources.size(); ++i) {
            const SoundSource& s = lab.sources[i];
            EXPECT_EQ(s.x, pc.sources[i].x);
            EXPECT_EQ(s.y, pc.sources[i].y);
            EXPECT_EQ(s.frequency, pc.sources[i].frequency);
            EXPECT_EQ(s.amplitude, pc.sources[i].amplitude);
            EXPECT_EQ(s.phase, 0.0);
            EXPECT_EQ(s.samplePosition, 0.0);
            EXPECT_FALSE(lab.grid[cellIndex(int(s.x), int(s.y))].isWall);
        }
        EXPECT_EQ(lab.listener.present, pc.listenerPresent);
        if (pc.listenerPresent) {
            EXPECT_EQ(lab.listener.x, pc.listener.x);
            EXPECT_EQ(lab.listener.y, pc.listener.y);
            EXPECT_FALSE(lab.grid[cellIndex(pc.listener.x, pc.listener.y)].isWall);
        }
        EXPECT_TRUE(allZero(lab));
        EXPECT_TRUE(audio.phaseResetRequested);
    }
}

TEST(Presets, WallsCarryTheirMaterialAndThickness) {
    struct Probe {
        CellCoord cell;
        bool isWall;
        MaterialId material;
        double thickness;
    };
    const std::vector<Probe> room = {
        {{3, 3}, true, 0, 1.2},     {{188, 112}, true, 0, 1.2}, {{0, 115}, true, 0, 1.2},
        {{4, 4}, false, 2, 0.2},    {{88, 56}, true, 2, 0.45},  {{104, 60}, true, 2, 0.45},
        {{87, 58}, false, 2, 0.2},  {{105, 58}, false, 2, 0.2}, {{96, 55}, false, 2, 0.2},
        {{96, 61}, false, 2, 0.2},
    };
    const std::vector<Probe> corridor = {
        {{94, 14}, true, 1, 0.35},  {{98, 94}, true, 1, 0.35},  {{96, 58}, true, 1, 0.35},
        {{94, 23}, false, 2, 0.2},  {{93, 14}, false, 2, 0.2},  {{99, 14}, false, 2, 0.2},
        {{94, 102}, false, 2, 0.2}, {{8, 50}, true, 0, 0.9},    {{9, 50}, false, 2, 0.2},
        {{183, 50}, true, 0, 0.9},  {{182, 50}, false, 2, 0.2}, {{50, 10}, true, 0, 0.9},
        {{50, 11}, false, 2, 0.2},  {{50, 105}, true, 0, 0.9},  {{50, 104}, false, 2, 0.2},
    };
    const struct {
        const char* name;
        LoadFn load;
        const std::vector<Probe>& probes;
    } scenes[] = {{"Room", loadRoomScene, room},
                  {"Demo", loadDemoScene, room},
                  {"Corridor", loadCorridorScene, corridor}};

    for (const auto& scene : scenes) {
        Lab lab;
        AudioEngine audio;
        scene.load(lab, audio);
        for (const Probe& p : scene.probes) {
            const WallCell& c = lab.grid[cellIndex(p.cell.x, p.cell.y)];
            SCOPED_TRACE(testing::Message() << scene.name << " (" << p.cell.x << ", " << p.cell.y << ")");
            EXPECT_EQ(c.isWall, p.isWall);
            EXPECT_EQ(c.material, p.material);
            EXPECT_EQ(c.thickness, p.thickness);
        }
    }
}

TEST(Presets, ReloadingRestartsTheSourcesAndKeepsTheAtmosphere) {
    Lab lab;
    AudioEngine audio;
    loadDemoScene(lab, audio);
    setAtmosphere(lab.atmosphere, -12.5, 0.25, 21);
    for (SoundSource& s : lab.sources) {
        s.samplePosition = 4410;
        s.phase = 1.0;
    }
    lab.field.current[cellIndex(50, 50)] = 1.5;
    audio.phaseResetRequested = false;

    loadDemoScene(lab, audio);
    ASSERT_EQ(lab.sources.size(), 2u);
    for (const SoundSource& s : lab.sources) {
        EXPECT_EQ(s.samplePosition, 0.0);
        EXPECT_EQ(s.phase, 0.0);
    }
    EXPECT_TRUE(allZero(lab));
    EXPECT_TRUE(audio.phaseResetRequested);
    EXPECT_EQ(lab.atmosphere.temperatureC, -12.5);
    EXPECT_EQ(lab.atmosphere.humidity, 0.25);
    EXPECT_EQ(lab.atmosphere.speedBoost, 21.0);

    loadRoomScene(lab, audio);
    EXPECT_EQ(lab.sources.size(), 1u);
}

TEST(ClearScene, EmptiesTheSceneButKeepsTheListenerPositionAndAtmosphere) {
    Lab lab;
    AudioEngine audio;
    dirty(lab);
    setAtmosphere(lab.atmosphere, 40, 0.1, 12);
    clearScene(lab, audio);

    for (const WallCell& c : lab.grid) {
        ASSERT_FALSE(c.isWall);
        ASSERT_EQ(c.material, 2);
        ASSERT_EQ(c.thickness, 0.2);
    }
    EXPECT_EQ(lab.grid.size(), static_cast<std::size_t>(kCellCount));
    EXPECT_TRUE(lab.sources.empty());
    EXPECT_FALSE(lab.listener.present);
    EXPECT_EQ(lab.listener.x, 5);
    EXPECT_EQ(lab.listener.y, 5);
    EXPECT_TRUE(allZero(lab));
    EXPECT_EQ(lab.field.current.size(), static_cast<std::size_t>(kCellCount));
    EXPECT_EQ(lab.pixels.size(), static_cast<std::size_t>(kCellCount));
    EXPECT_TRUE(audio.phaseResetRequested);
    EXPECT_EQ(lab.atmosphere.temperatureC, 40.0);
    EXPECT_EQ(lab.atmosphere.humidity, 0.1);
    EXPECT_EQ(lab.atmosphere.speedBoost, 12.0);
}

}  // namespace
}  // namespace varn
