/*
 * Builds random scenes and random edits out of a Random passed in by the caller, so one seed
 * repeats the same run. A scene starts from a preset and then gets walls, holes, sources, a
 * listener, air and sometimes a leftover field on top. An edit is first drawn as plain data and
 * then applied without further draws, so the same edit can be put to several labs and named in a
 * failure message. Adding, removing or moving a draw changes what every later draw of that seed
 * gives. The last helpers copy a lab's state and find where two pressure fields part.
 */
#include "reference/random_scene.hpp"

#include <cstring>

#include "app/cell_menu_model.hpp"
#include "support/fake_controls.hpp"
#include "audio/audio_engine.hpp"
#include "scene/presets.hpp"
#include "base/clamp.hpp"

namespace varn::reference {

namespace {

constexpr MaterialId kMaterials[] = {0, 1, 2, 7, -4, 3, -1, 1000};

MaterialId randomMaterial(Random& rng) {
    // One id in five comes from the whole range -100 to 100; 1000 can only come from the list.
    return rng.chance(0.2) ? rng.intIn(-100, 100) : rng.pick(kMaterials);
}

double randomThickness(Random& rng) {
    constexpr double kThicknesses[] = {0.05, 0.1, 0.2, 0.45, 1.2, 3.0, -1.0, 9.0, 0.0};
    // The drawn range and the list both include negative thicknesses, and the list has an exact
    // 0.0, which a continuous draw would hardly ever hit.
    return rng.chance(0.4) ? rng.between(-2.0, 10.0) : rng.pick(kThicknesses);
}

// Whole-number positions, some on or past the border.
double randomCoordinate(Random& rng, int size) {
    // For a size of 192 these are 0, 1, 190 and 191: the border cells and their inner neighbours.
    if (rng.chance(0.15)) return rng.pick({0.0, 1.0, static_cast<double>(size - 2), static_cast<double>(size - 1)});
    if (rng.chance(0.05)) return rng.intIn(-6, size + 5);
    return rng.intIn(0, size - 1);
}

void paintRandomBlock(Random& rng, Lab& lab) {
    const MaterialId material = randomMaterial(rng);
    const double thickness = randomThickness(rng);
    int x0, x1, y0, y1;
    if (rng.chance(0.3)) {
        // Along one side of the border ring.
        const int depth = rng.intIn(1, 12);
        // The block is depth cells thick, measured inwards from the edge: a depth of 12 on the
        // right side covers x from 180 to 191. Along the side, the second bound is drawn from the
        // first upwards, so the block is never empty.
        switch (rng.intIn(0, 3)) {
            case 0: x0 = 0; x1 = depth - 1; y0 = rng.intIn(0, 115); y1 = rng.intIn(y0, 115); break;
            case 1: x0 = 192 - depth; x1 = 191; y0 = rng.intIn(0, 115); y1 = rng.intIn(y0, 115); break;
            case 2: y0 = 0; y1 = depth - 1; x0 = rng.intIn(0, 191); x1 = rng.intIn(x0, 191); break;
            default: y0 = 116 - depth; y1 = 115; x0 = rng.intIn(0, 191); x1 = rng.intIn(x0, 191); break;
        }
    } else {
        x0 = rng.intIn(-2, 191);
        y0 = rng.intIn(-2, 115);
        // The end is not held to the grid: a start at 191 plus 40 gives 231, so paintWallCell is
        // also called with cells outside it.
        x1 = x0 + rng.intIn(0, rng.chance(0.5) ? 3 : 40);
        y1 = y0 + rng.intIn(0, rng.chance(0.5) ? 3 : 30);
    }
    const bool checker = rng.chance(0.2);  // isolated cells: air on every side
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // Coordinates can be negative, and -1 % 2 is -1 in C++, so the test is against 0;
            // comparing with 1 would let odd negative sums through.
            if (checker && (x + y) % 2 != 0) continue;
            paintWallCell(lab.scene.grid, x, y, material, thickness);
        }
    }
}

void addRandomSource(Random& rng, Lab& lab) {
    double x = randomCoordinate(rng, kGridWidth);
    double y = randomCoordinate(rng, kGridHeight);
    if (!lab.scene.sources.empty() && rng.chance(0.25)) {
        // Stacked on, or right beside, an earlier source.
        const SoundSource& other = lab.scene.sources[rng.bits() % lab.scene.sources.size()];
        // The last factor cancels the shift half the time, and the shift itself is 0 in one case
        // of three, so about two in three of these sources land exactly on the earlier one.
        x = other.x + rng.intIn(-1, 1) * (rng.chance(0.5) ? 1 : 0);
        y = other.y;
    }
    constexpr double kFrequencies[] = {60, 110, 220, 330, 440, 660, 880, 1320, 1600, 0, 20, 3000};
    const double frequency = rng.chance(0.5) ? rng.pick(kFrequencies) : rng.between(60, 1600);
    const double amplitude = rng.chance(0.1) ? 0.0 : rng.between(0.05, 1.0);
    addSource(lab.scene.sources, x, y, frequency, amplitude);
}

}  // namespace

// The field is reset along with the scene so that no waves of the former scene run on in the new
// one, and the audio side is asked to restart its phases. The tone table is left as it was.
void loadPreset(ScenePreset preset, Lab& lab, AudioEngine& audio) {
    preset(lab.scene);
    resetField(lab.field);
    audio.phaseResetRequested = true;
}

void buildRandomScene(Random& rng, Lab& lab, AudioEngine& audio) {
    // Both 4 and 5 fall to the default, so a third of the scenes start from clearScene.
    switch (rng.intIn(0, 5)) {
        case 0: loadPreset(loadOpenScene, lab, audio); break;
        case 1: loadPreset(loadRoomScene, lab, audio); break;
        case 2: loadPreset(loadCorridorScene, lab, audio); break;
        case 3: loadPreset(loadDemoScene, lab, audio); break;
        default: loadPreset(clearScene, lab, audio); break;
    }
    // The remaining 15 % keep the tone table the lab came with.
    if (rng.chance(0.85)) buildToneTable(lab.tone);

    const int blocks = rng.intIn(0, 14);
    for (int b = 0; b < blocks; ++b) paintRandomBlock(rng, lab);
    const int erasures = rng.intIn(0, 3);
    for (int e = 0; e < erasures; ++e) {
        const int x0 = rng.intIn(0, 191), y0 = rng.intIn(0, 115);
        // Both limits are drawn anew at every pass of their loops, so the hole is ragged, with
        // rows of differing lengths. Drawing them once beforehand would change every scene that
        // follows from the seed.
        for (int y = y0; y <= y0 + rng.intIn(0, 10); ++y)
            for (int x = x0; x <= x0 + rng.intIn(0, 10); ++x) eraseWallCell(lab.scene.grid, x, y);
    }

    const int sources = rng.intIn(0, 9);
    for (int s = 0; s < sources; ++s) addRandomSource(rng, lab);

    if (rng.chance(0.8)) {
        placeListener(lab.scene.listener, {rng.intIn(0, 191), rng.intIn(0, 115)});
    } else {
        deleteListener(lab.scene.listener);
    }

    struct Air {
        double t, h, b;
    };
    // The first two entries are the lower and upper ends of all three ranges drawn below, which a
    // uniform draw would practically never hit together.
    constexpr Air kCorners[] = {{-20, 0, -10}, {50, 1, 40}, {50, 0, 30}, {18, 0.7, 3},
                                {17.8, 0.7, 3.6}, {-20, 1, 6.3}, {22, 0.5, 0}};
    if (rng.chance(0.5)) {
        const Air& a = rng.pick(kCorners);
        setAtmosphere(lab.scene.atmosphere, a.t, a.h, a.b);
    } else {
        setAtmosphere(lab.scene.atmosphere, rng.between(-20, 50), rng.between(0, 1), rng.between(-10, 40));
    }

    // A field left over from earlier steps, walls and border cells included.
    if (rng.chance(0.5)) {
        // One level holds for the whole scene, while the three buffers are filled independently,
        // with about 30 % exact zeros.
        const double level = rng.pick({3.0, 0.01, 1e-5});
        for (PressureField* f : {&lab.field.previous, &lab.field.current, &lab.field.next}) {
            for (double& v : *f) v = rng.chance(0.7) ? rng.between(-level, level) : 0.0;
        }
    }
}

SceneEdit randomEdit(Random& rng) {
    SceneEdit e;
    // The kinds 0 to 7 are the cases of applyEdit and the index into the names in describe; all
    // three have to change together.
    e.kind = rng.intIn(0, 7);
    e.x0 = rng.intIn(-1, 192);
    e.y0 = rng.intIn(-1, 116);
    // The far corner is never before the near one, but may lie up to 13 cells beyond the edge.
    e.x1 = e.x0 + rng.intIn(0, 12);
    e.y1 = e.y0 + rng.intIn(0, 12);
    e.material = randomMaterial(rng);
    e.thickness = randomThickness(rng);
    e.command = rng.intIn(kDeleteWall, kDeleteListener);
    return e;
}

void applyEdit(const SceneEdit& e, Lab& lab, AudioEngine& audio) {
    switch (e.kind) {
        case 0:
        case 1:
            for (int y = e.y0; y <= e.y1; ++y)
                for (int x = e.x0; x <= e.x1; ++x) paintWallCell(lab.scene.grid, x, y, e.material, e.thickness);
            break;
        case 2:
            for (int y = e.y0; y <= e.y1; ++y)
                for (int x = e.x0; x <= e.x1; ++x) eraseWallCell(lab.scene.grid, x, y);
            break;
        case 3: {
            // The context menu changes one cell field by field.
            const CellCoord cell{clamp(e.x0, 0, kGridWidth - 1), clamp(e.y0, 0, kGridHeight - 1)};
            // The wall is painted before the menu is built, so that the menu is made from the cell
            // as it now is. For kDeleteWall the cell stays as found, wall or not.
            if (e.command != kDeleteWall) paintWallCell(lab.scene.grid, cell.x, cell.y, e.material, e.thickness);
            const CellMenu menu = buildCellMenu(lab.scene, cell);
            const testing::FakeControls controls;
            applyCellMenuCommand(lab.scene, menu, e.command, controls);
            break;
        }
        case 4: {
            WallGrid other(kCellCount, emptyCell);
            paintWallCell(other, clamp(e.x0, 0, 191), clamp(e.y0, 0, 115), e.material, e.thickness);
            // Replaces the whole grid by assignment, without a paint or erase call on the lab's
            // own grid; all its walls vanish but the one painted in the other.
            lab.scene.grid = other;
            break;
        }
        case 5: fillEmpty(lab.scene.grid); break;
        case 6:
            switch (e.command % 4) {
                case 0: loadPreset(loadRoomScene, lab, audio); break;
                case 1: loadPreset(loadCorridorScene, lab, audio); break;
                case 2: loadPreset(loadDemoScene, lab, audio); break;
                default: loadPreset(clearScene, lab, audio); break;
            }
            break;
        default: {
            // No wall changes at all: the next step must reuse what it knows.
            setAtmosphere(lab.scene.atmosphere, lab.scene.atmosphere.temperatureC + 1.0, lab.scene.atmosphere.humidity,
                          lab.scene.atmosphere.speedBoost);
            break;
        }
    }
}

const char* describe(const SceneEdit& e) {
    constexpr const char* kNames[] = {"paint",          "paint",      "erase",    "menu command",
                                      "grid assigned",  "fill empty", "preset",   "atmosphere only"};
    // The kind is used unchecked as an index, so it must lie between 0 and 7.
    return kNames[e.kind];
}

// Copies member by member, so a member added to the scene or field is carried over only once it
// has a line here.
void copyScene(const Lab& from, Lab& to) {
    to.scene.grid = from.scene.grid;
    to.scene.sources = from.scene.sources;
    to.scene.listener = from.scene.listener;
    to.scene.atmosphere = from.scene.atmosphere;
    to.field.previous = from.field.previous;
    to.field.current = from.field.current;
    to.field.next = from.field.next;
    to.tone = from.tone;
}

// Gives the index of the first element whose bits differ, or -1 if there is none. Fields of
// unequal size give 0, the same answer as a difference in the first element.
int firstDifference(const PressureField& a, const PressureField& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace varn::reference
