// What the right-click menu offers for a cell and what each command does to
// the cell, source and listener it was built for.

#include "app/cell_menu_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_controls.hpp"
#include "scene/entities.hpp"
#include "scene/scene.hpp"

namespace varn {
namespace {

// Far enough from the grid's edges that the offsets of up to two cells used below stay inside it,
// so edge handling plays no part in these tests.
constexpr CellCoord kCell{40, 30};
// A separator carries the same id as a dismissed menu, so picking nothing and "picking" a
// separator are one and the same command.
constexpr int kSep = kCommandNone;

// Keeps the separators, which come out as kSep, so a comparison of ids checks the grouping of the
// menu as well as its commands.
std::vector<int> ids(const CellMenu& menu) {
    std::vector<int> out;
    for (const CellMenuItem& item : menu.items) out.push_back(item.id);
    return out;
}

// Material and thickness count even where isWall is false, so a deleted wall equals another only
// if both kept the same old values. The thickness is compared exactly, without a tolerance.
bool sameWall(const WallCell& a, const WallCell& b) {
    return a.isWall == b.isWall && a.material == b.material && a.thickness == b.thickness;
}

// Looks at the grid, the sources and the listener, the same three parts that copyScene copies. The
// order of the sources matters, and the size check has to come first because the loop indexes both
// lists by the length of a's. A listener's position counts even when it is absent.
bool sameScene(const Scene& a, const Scene& b) {
    for (int i = 0; i < kCellCount; ++i) {
        if (!sameWall(a.grid[i], b.grid[i])) return false;
    }
    if (a.sources.size() != b.sources.size()) return false;
    for (std::size_t i = 0; i < a.sources.size(); ++i) {
        const SoundSource& s = a.sources[i];
        const SoundSource& t = b.sources[i];
        if (s.x != t.x || s.y != t.y || s.frequency != t.frequency ||
            s.amplitude != t.amplitude || s.phase != t.phase ||
            s.samplePosition != t.samplePosition) {
            return false;
        }
    }
    return a.listener.present == b.listener.present && a.listener.x == b.listener.x &&
           a.listener.y == b.listener.y;
}

// The order is from, to: copyScene(scene, before) takes a snapshot and copyScene(before, scene)
// puts it back. A new field of Scene that a command can change must be added here and in
// sameScene, or the tests will not notice it.
void copyScene(const Scene& from, Scene& to) {
    to.grid = from.grid;
    to.sources = from.sources;
    to.listener = from.listener;
}

// Four groups between separators: delete, three materials, three thicknesses, then the six
// commands for the whole wall. The literal numbers make the content test fail if an item's id
// changes.
const std::vector<int> kWallItems{2001, kSep, 2002, 2003, 2004, kSep, 2005, 2006, 2007,
                                  kSep, 2011, 2012, 2013, 2014, 2015, 2016};
// The order shown is not numeric: applying the slider values (2009) stands above deleting the
// source (2008).
const std::vector<int> kSourceItems{2009, 2008};

// Adds no separators of its own; callers write {kSep} wherever the menu should have one.
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Goes through all eight combinations of wall, source and listener. A separator stands only
// between two groups that are both there: source and listener give 2009, 2008, separator, 2010,
// with none at the start or the end.
TEST(CellMenuContents, FollowWhatIsAtAndAroundTheCell) {
    struct Case {
        bool wall;
        bool source;
        bool listener;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {false, false, false, {}},
        {true, false, false, kWallItems},
        {false, true, false, kSourceItems},
        {false, false, true, {2010}},
        {true, true, false, join({kWallItems, {kSep}, kSourceItems})},
        {true, false, true, join({kWallItems, {kSep, 2010}})},
        {false, true, true, join({kSourceItems, {kSep, 2010}})},
        {true, true, true, join({kWallItems, {kSep}, kSourceItems, {kSep, 2010}})},
    };
    for (const Case& c : cases) {
        Scene scene;
        if (c.wall) paintWallCell(scene.grid, kCell.x, kCell.y, 1, 0.3);
        // Diagonal neighbours, at distance 1.41, count as near.
        if (c.source) addSource(scene.sources, kCell.x + 1, kCell.y - 1, 440, 0.5);
        if (c.listener) placeListener(scene.listener, {kCell.x - 1, kCell.y + 1});
        paintWallCell(scene.grid, kCell.x + 1, kCell.y, 0, 1.0);  // a wall beside it changes nothing
        const CellMenu menu = buildCellMenu(scene, kCell);
        // On failure the three flags print as digits, so 101 means a wall and a listener but no
        // source.
        EXPECT_EQ(ids(menu), c.expected) << c.wall << c.source << c.listener;
        EXPECT_EQ(menu.onWall, c.wall);
        EXPECT_EQ(menu.sourceIndex.has_value(), c.source);
        EXPECT_EQ(menu.listenerNear, c.listener);
    }
}

// Wall, source and listener all sit on the cell, so every group appears and the labels line up one
// for one with the last row of the content test.
TEST(CellMenuContents, LabelsMatchTheirCommands) {
    Scene scene;
    paintWallCell(scene.grid, kCell.x, kCell.y, 0, 1.0);
    addSource(scene.sources, kCell.x, kCell.y, 440, 0.5);
    placeListener(scene.listener, kCell);
    std::vector<std::string> labels;
    for (const CellMenuItem& item : buildCellMenu(scene, kCell).items) {
        EXPECT_EQ(item.isSeparator(), item.label == nullptr);
        labels.push_back(item.label ? item.label : "---");
    }
    const std::vector<std::string> expected{
        "Delete wall",       "---",
        "Material: Concrete", "Material: Glass",
        "Material: Wood",    "---",
        "Thickness: thin",   "Thickness: medium",
        "Thickness: thick",  "---",
        "Whole wall material: Concrete", "Whole wall material: Glass",
        "Whole wall material: Wood", "Whole wall thickness: thin",
        "Whole wall thickness: medium", "Whole wall thickness: thick", "---",
        "Source: apply slider values", "Delete source",
        "---",               "Delete listener"};
    EXPECT_EQ(labels, expected);
}

TEST(CellMenuContents, NearMeansWithinOnePointEightCells) {
    struct Case {
        int dx;
        int dy;
        bool near;
    };
    // The offsets lie on both sides of the limit: (1, 1) is 1.41 cells away and near, (2, 0) is 2
    // away and (2, 1) is 2.24 away, both too far.
    const Case cases[] = {{0, 0, true}, {1, 1, true}, {-1, 0, true}, {2, 0, false},
                          {0, -2, false}, {2, 1, false}};
    for (const Case& c : cases) {
        Scene scene;
        addSource(scene.sources, kCell.x + c.dx, kCell.y + c.dy, 440, 0.5);
        placeListener(scene.listener, {kCell.x + c.dx, kCell.y + c.dy});
        const CellMenu menu = buildCellMenu(scene, kCell);
        EXPECT_EQ(menu.sourceIndex.has_value(), c.near) << c.dx << "," << c.dy;
        EXPECT_EQ(menu.listenerNear, c.near) << c.dx << "," << c.dy;
    }
    Scene absent;
    // Placed exactly on the cell, at distance 0, so only the present flag can keep it from
    // counting as near.
    absent.listener = Listener{false, double(kCell.x), double(kCell.y)};
    EXPECT_FALSE(buildCellMenu(absent, kCell).listenerNear) << "a deleted listener is not near";
}

class CellMenuCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // A three-cell Glass wall of thickness 0.55 across kCell.
        for (int dx = -1; dx <= 1; ++dx) paintWallCell(scene.grid, kCell.x + dx, kCell.y, 1, 0.55);
        // About 36 cells from kCell, so never near. It takes index 0, which makes the index of the
        // near source 1 and shows up code that simply takes the first source.
        addSource(scene.sources, 10, 10, 300, 0.2);
        addSource(scene.sources, kCell.x, kCell.y + 1, 500, 0.4);
        // Exactly as far from kCell as the source before it, one cell, so the choice between the
        // two rests on their order in the list.
        addSource(scene.sources, kCell.x + 1, kCell.y, 700, 0.6);
        // Values unlike a fresh source's, so that a command which rebuilds the source instead of
        // retuning it is caught.
        scene.sources[1].phase = 1.25;
        scene.sources[1].samplePosition = 321.5;
        placeListener(scene.listener, {kCell.x - 1, kCell.y - 1});
        // Must stay last: the tests compare against this snapshot and reset from it.
        copyScene(scene, before);
    }

    Scene scene;
    Scene before;
    testing::FakeControls controls;
};

// The starting thickness of 0.3 is none of the three presets, so a material command that also
// touched the thickness would show. Deleting clears only isWall and leaves material 1 and
// thickness 0.3 in the cell.
TEST_F(CellMenuCommands, WallCommandsChangeOnlyTheClickedCell) {
    struct Case {
        int command;
        WallCell expected;
    };
    // The clicked cell starts as Glass, 0.3 thick; its neighbours are Glass, 0.55.
    const Case cases[] = {
        {kDeleteWall, {false, 1, 0.3}},       {kMaterialConcrete, {true, 0, 0.3}},
        {kMaterialGlass, {true, 1, 0.3}},     {kMaterialWood, {true, 2, 0.3}},
        {kThicknessThin, {true, 1, 0.1}},     {kThicknessMedium, {true, 1, 0.55}},
        {kThicknessThick, {true, 1, 1.4}},
    };
    for (const Case& c : cases) {
        copyScene(before, scene);
        paintWallCell(scene.grid, kCell.x, kCell.y, 1, 0.3);
        const CellMenu menu = buildCellMenu(scene, kCell);
        // True even for kMaterialGlass on a Glass cell: the result says that a command was carried
        // out, not that something changed.
        EXPECT_TRUE(applyCellMenuCommand(scene, menu, c.command, controls));
        EXPECT_TRUE(sameWall(scene.grid[cellIndex(kCell.x, kCell.y)], c.expected)) << c.command;
        // Everything else is as it was, the neighbours of the same wall included.
        scene.grid[cellIndex(kCell.x, kCell.y)] = before.grid[cellIndex(kCell.x, kCell.y)];
        EXPECT_TRUE(sameScene(scene, before)) << c.command;
    }
}

// A Glass row along the left edge is one wall; a Glass cell at its corner joins it, one
// a cell further does not, and the grid's edges do not wrap to the far side.
TEST(CellMenuWholeWall, FollowsCornersButNotGapsOrTheGridEdge) {
    Scene scene;
    for (int x = 0; x <= 3; ++x) paintWallCell(scene.grid, x, 30, kGlass, 0.55);
    paintWallCell(scene.grid, 4, 31, kGlass, 0.55);          // corner neighbour of (3, 30)
    paintWallCell(scene.grid, 6, 31, kGlass, 0.55);          // a cell apart
    paintWallCell(scene.grid, kGridWidth - 1, 29, kGlass, 0.55);  // (-1, 30) if rows wrapped
    // Would be reached if x = -1 wrapped within its own row, where the cell above covers wrapping
    // into the previous one.
    paintWallCell(scene.grid, kGridWidth - 1, 30, kGlass, 0.55);
    testing::FakeControls controls;
    const CellMenu menu = buildCellMenu(scene, {0, 30});
    EXPECT_TRUE(applyCellMenuCommand(scene, menu, kWholeWallConcrete, controls));
    auto material = [&](int x, int y) { return scene.grid[cellIndex(x, y)].material; };
    for (int x = 0; x <= 3; ++x) EXPECT_EQ(material(x, 30), kConcrete) << x;
    EXPECT_EQ(material(4, 31), kConcrete);
    EXPECT_EQ(material(6, 31), kGlass);
    EXPECT_EQ(material(kGridWidth - 1, 29), kGlass);
    EXPECT_EQ(material(kGridWidth - 1, 30), kGlass);

    // From an empty cell (a menu built on a wall deleted since) nothing changes.
    const CellMenu empty = buildCellMenu(scene, {50, 50});
    EXPECT_TRUE(applyCellMenuCommand(scene, empty, kWholeWallThick, controls));
    EXPECT_FALSE(scene.grid[cellIndex(50, 50)].isWall);
}

TEST_F(CellMenuCommands, ThicknessKeepsMaterialAndMaterialKeepsThickness) {
    const CellMenu menu = buildCellMenu(scene, kCell);  // Glass, 0.55
    applyCellMenuCommand(scene, menu, kThicknessThick, controls);
    EXPECT_TRUE(sameWall(scene.grid[cellIndex(kCell.x, kCell.y)], {true, 1, 1.4}));
    // Brings the thickness back from 1.4 to 0.55, so the next check sees the effect of the
    // material command alone. The menu built earlier stays usable, as it names the cell.
    copyScene(before, scene);
    applyCellMenuCommand(scene, menu, kMaterialConcrete, controls);
    EXPECT_TRUE(sameWall(scene.grid[cellIndex(kCell.x, kCell.y)], {true, 0, 0.55}));
}

TEST_F(CellMenuCommands, DeletedWallOffersNoWallItemsNextTime) {
    applyCellMenuCommand(scene, buildCellMenu(scene, kCell), kDeleteWall, controls);
    const std::vector<int> next = ids(buildCellMenu(scene, kCell));
    EXPECT_EQ(next, join({kSourceItems, {kSep, 2010}}));
}

TEST_F(CellMenuCommands, DeleteSourceRemovesTheEarlierOfTwoNearSources) {
    const CellMenu menu = buildCellMenu(scene, kCell);
    ASSERT_EQ(menu.sourceIndex, std::optional<std::size_t>(1));
    EXPECT_TRUE(applyCellMenuCommand(scene, menu, kDeleteSource, controls));
    ASSERT_EQ(scene.sources.size(), 2u);
    EXPECT_EQ(scene.sources[0].frequency, 300);
    EXPECT_EQ(scene.sources[1].frequency, 700);
    // Deleting index 1 moved the 700 Hz source down from 2 to 1. A menu's index holds only until
    // the list changes, so a fresh menu is needed here.
    const CellMenu again = buildCellMenu(scene, kCell);
    EXPECT_EQ(again.sourceIndex, std::optional<std::size_t>(1)) << "now the other one";
}

TEST_F(CellMenuCommands, ApplySliderValuesRetunesAndKeepsTheRest) {
    const CellMenu menu = buildCellMenu(scene, kCell);
    // The sliders are read when the command is applied, not when the menu is built. The frequency
    // runs from 60 to 1600 Hz over 100 steps, so 75 gives 60 + 0.75 * 1540 = 1215.
    controls.sliderPositions[kFreqSlider] = 75;  // moved before the command is applied
    controls.sliderPositions[kAmpSlider] = 100;
    EXPECT_TRUE(applyCellMenuCommand(scene, menu, kApplySliderValues, controls));
    const SoundSource& s = scene.sources[1];
    EXPECT_EQ(s.frequency, 1215);
    EXPECT_EQ(s.amplitude, 1);
    EXPECT_EQ(s.x, kCell.x);
    EXPECT_EQ(s.y, kCell.y + 1);
    EXPECT_EQ(s.phase, 1.25);
    EXPECT_EQ(s.samplePosition, 321.5);
    // With the retuned source put back, any difference left would be a side effect of the command.
    scene.sources[1] = before.sources[1];
    EXPECT_TRUE(sameScene(scene, before)) << "only that source changes";
}

TEST_F(CellMenuCommands, DeleteListenerThenANewSourceBringsItBackToTheMiddle) {
    EXPECT_TRUE(applyCellMenuCommand(scene, buildCellMenu(scene, kCell), kDeleteListener, controls));
    EXPECT_FALSE(scene.listener.present);
    // The source goes to (5, 5), well away from (96, 58), so a listener placed beside the new
    // source would fail the checks below.
    placeSource(scene.sources, scene.listener, {5, 5}, 440, 0.5);
    ASSERT_TRUE(scene.listener.present);
    EXPECT_EQ(scene.listener.x, 96);
    EXPECT_EQ(scene.listener.y, 58);
}

TEST_F(CellMenuCommands, CommandsActOnWhatTheMenuWasBuiltFor) {
    // Built where nothing is near: source and listener commands find nothing to act on.
    const CellMenu empty = buildCellMenu(scene, {150, 100});
    ASSERT_TRUE(empty.items.empty());
    // The empty menu offers none of these commands, but applying one anyway must still leave the
    // scene alone, since the menu holds no source index and no near listener.
    for (int command : {kDeleteSource, kApplySliderValues, kDeleteListener}) {
        applyCellMenuCommand(scene, empty, command, controls);
        EXPECT_TRUE(sameScene(scene, before)) << command;
    }
    // The listener moving one cell under the open menu is still the one deleted.
    const CellMenu menu = buildCellMenu(scene, kCell);
    scene.listener.x += 1;
    applyCellMenuCommand(scene, menu, kDeleteListener, controls);
    EXPECT_FALSE(scene.listener.present);
}

TEST_F(CellMenuCommands, DismissalChangesNothingAndAsksForNoRepaint) {
    const CellMenu menu = buildCellMenu(scene, kCell);
    // The menu does have items here, so the false comes from the command itself and not from an
    // empty menu.
    EXPECT_FALSE(applyCellMenuCommand(scene, menu, kCommandNone, controls));
    EXPECT_TRUE(sameScene(scene, before));
}

}  // namespace
}  // namespace varn
