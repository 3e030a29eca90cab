// Undo and redo through the plain handlers: the pointer tools, the cell
// menu's commands, the scene buttons, opening a file and the view, each one
// step that undo takes back to exactly the scene before it and redo brings
// back again; walking is no step; the field keeps running; the memory bound.

#include "app/undo_history.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/cell_menu_model.hpp"
#include "app/pointer_tools.hpp"
#include "app/session.hpp"
#include "app/sidebar.hpp"
#include "app/tick.hpp"
#include "app/undoable_edits.hpp"
#include "support/fake_controls.hpp"

namespace varn {
namespace {

// The scene as a person made it, compared bit for bit: every cell, the
// sources' places and tones in order, the listener.
struct Records {
    // Thickness is kept as its raw 64 bits, so a restored value that is off in the last binary
    // digit counts as a difference.
    std::vector<std::tuple<bool, MaterialId, std::uint64_t>> cells;
    // Place, frequency and amplitude. The sample position is left out because it advances with
    // each driven tick and would differ between an edit and its undo.
    std::vector<std::tuple<double, double, double, double>> sources;
    std::tuple<bool, double, double> listener;
    friend bool operator==(const Records&, const Records&) = default;
};

// The atmosphere is not part of the records; tests that care about it compare the slider positions
// instead.
Records recordsOf(const Scene& scene) {
    Records r;
    for (const WallCell& c : scene.grid)
        r.cells.emplace_back(c.isWall, c.material, std::bit_cast<std::uint64_t>(c.thickness));
    for (const SoundSource& s : scene.sources) r.sources.emplace_back(s.x, s.y, s.frequency, s.amplitude);
    r.listener = {scene.listener.present, scene.listener.x, scene.listener.y};
    return r;
}

// Exact comparison with zero is intended: a restart leaves plain zeros, while a few ticks with a
// sounding source leave some cell non-zero.
bool fieldAtRest(const Session& session) {
    const auto& f = session.lab.field.current;
    return std::all_of(f.begin(), f.end(), [](double p) { return p == 0.0; });
}

class Undo : public ::testing::Test {
public:
    // Also called by hand, once per case, in the table test. It reloads the Demo into the same
    // session but leaves the history, controls and sliders as they are.
    void SetUp() override {
        // The pointer handlers take pixels, so the geometry needs a size before a cell can be
        // turned into a point.
        view.resize(1264, 821);
        prepareSession(*session);
        loadScene(*session, loadDemoScene);
    }

    Scene& scene() { return session->lab.scene; }
    void press(CellCoord c) {
        const Point p = pointOf(c);
        pointerDownUndoable(*session, history, state, view, controls, p.x, p.y);
    }
    void move(CellCoord c) {
        const Point p = pointOf(c);
        pointerMoveUndoable(*session, history, state, view, controls, p.x, p.y);
    }
    void release(CellCoord c) { releaseAt(pointOf(c)); }
    // Takes a raw point, so that a test can let go outside the field, where no cell exists.
    void releaseAt(Point p) { pointerUpUndoable(*session, history, state, view, controls, p.x, p.y); }
    // A whole gesture: press on the first cell, move through the others, release on the last. The
    // list must not be empty; with one cell there is no move. The tool stays selected afterwards.
    void stroke(int tool, std::vector<CellCoord> cells) {
        controls.toolSelection = tool;
        press(cells.front());
        for (std::size_t i = 1; i < cells.size(); ++i) move(cells[i]);
        release(cells.back());
    }
    // The menu is built from the scene as it stands now, so the command acts on what the cell
    // holds at this moment.
    void menu(CellCoord cell, int command) {
        applyCellMenuCommandUndoable(*session, history, buildCellMenu(scene(), cell), command, controls);
    }
    void tick(MoveKeys keys = {}) {
        TickInputs inputs;
        inputs.keys = keys;
        onTick(*session, inputs);
    }
    // The sliders are passed along because opening a file is undone together with their positions.
    bool undo() { return history.undo(*session, sliders); }
    bool redo() { return history.redo(*session, sliders); }

    // The middle pixel of the cell's block. The right and bottom edges are exclusive, hence the
    // minus one: left 264 and right 269 give 266, the middle of 264 to 268.
    Point pointOf(CellCoord c) const {
        const Rect r = view.cellBlock(c);
        return {(r.left + r.right - 1) / 2, (r.top + r.bottom - 1) / 2};
    }

    std::unique_ptr<Session> session = std::make_unique<Session>();
    UndoHistory history;
    InteractionState state;
    ViewGeometry view;
    testing::FakeControls controls;
    // Position 54 is 17.8 degrees C, the temperature a tick uses by default.
    AtmosphereSliders sliders{54, 70, 12};
};

// A scene file's scene: two walls, one source, no listener, a warm room.
Scene fileScene() {
    // The atmosphere differs from the one the sliders start at, so undoing the opening has slider
    // positions to bring back as well as walls and sources.
    Scene file;
    paintWallRect(file.grid, 5, 30, 5, 6, kGlass, 0.4);
    paintWallCell(file.grid, 100, 100, kConcrete, 2.5);
    addSource(file.sources, 60, 70, 880, 0.25);
    file.atmosphere = {31.5, 0.2, 12.0};
    return file;
}

// Each row is run, undone, redone and undone again, with the records compared at every stop. A new
// undoable action belongs in this table.
TEST_F(Undo, EveryActionIsOneStepThatUndoAndRedoTakeBackAndForth) {
    struct Case {
        const char* action;
        std::function<void(Undo&)> run;
        std::function<void(Undo&)> prepare = {};  // before the step, not part of it
    };
    const Case cases[] = {
        {"rectangle drag", [](Undo& t) { t.stroke(0, {{10, 10}, {40, 30}, {20, 15}}); }},
        {"freehand stroke", [](Undo& t) { t.stroke(1, {{10, 10}, {11, 10}, {12, 11}, {30, 40}}); }},
        {"eraser stroke over the wooden block",
         [](Undo& t) { t.stroke(2, {{88, 56}, {90, 57}, {95, 58}, {104, 60}}); }},
        {"rectangle over walls of other kinds",
         [](Undo& t) {
             // Glass over the wooden block must bring the wood back on undo, not just remove the
             // new wall. The selection is not reset, so it carries over to the later rows.
             t.controls.materialSelection = kGlass;
             t.stroke(0, {{80, 50}, {110, 62}});
         }},
        {"placing a source", [](Undo& t) { t.stroke(3, {{50, 50}, {52, 51}}); }},
        {"placing the first source brings the listener", [](Undo& t) { t.stroke(3, {{50, 50}}); },
         [](Undo& t) { loadScene(*t.session, clearScene); }},
        {"moving the listener with the tool", [](Undo& t) { t.stroke(4, {{20, 100}}); }},
        {"menu: delete wall", [](Undo& t) { t.menu({2, 50}, kDeleteWall); }},
        {"menu: glass", [](Undo& t) { t.menu({2, 50}, kMaterialGlass); }},
        {"menu: concrete on wood", [](Undo& t) { t.menu({95, 58}, kMaterialConcrete); }},
        {"menu: thin", [](Undo& t) { t.menu({2, 50}, kThicknessThin); }},
        {"menu: thick", [](Undo& t) { t.menu({95, 58}, kThicknessThick); }},
        {"menu: delete source", [](Undo& t) { t.menu({38, 58}, kDeleteSource); }},
        {"menu: apply slider values",
         [](Undo& t) {
             // The slider is moved before the command because the command reads its position; the
             // slider move itself is not the step under test.
             t.controls.sliderPositions[kFreqSlider] = 90;
             t.menu({129, 39}, kApplySliderValues);
         }},
        {"menu: delete listener", [](Undo& t) { t.menu({143, 57}, kDeleteListener); }},
        {"Clear", [](Undo& t) { loadSceneUndoable(*t.session, t.history, clearScene); }},
        {"Open", [](Undo& t) { loadSceneUndoable(*t.session, t.history, loadOpenScene); }},
        {"Room", [](Undo& t) { loadSceneUndoable(*t.session, t.history, loadRoomScene); }},
        {"Corridor", [](Undo& t) { loadSceneUndoable(*t.session, t.history, loadCorridorScene); }},
        {"opening a file",
         [](Undo& t) { openSceneUndoable(*t.session, t.history, fileScene(), t.sliders); }},
    };
    // The rows share one fixture, so the scene is reloaded and the history emptied before each
    // action.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        SetUp();
        if (c.prepare) c.prepare(*this);
        // Cleared after the preparation, so that a count of one can only mean the action itself.
        history.clear();
        const AtmosphereSliders slidersBefore = sliders;
        const Records before = recordsOf(scene());
        c.run(*this);
        const Records after = recordsOf(scene());
        const AtmosphereSliders slidersAfter = sliders;
        // An action that changed nothing would let all the comparisons below pass without showing
        // anything.
        ASSERT_NE(before, after);
        // A stroke through several cells must still be one step, not one per move.
        ASSERT_EQ(history.undoCount(), 1u);

        tick();  // the field runs on between the edit and its undo
        ASSERT_TRUE(undo());
        EXPECT_EQ(recordsOf(scene()), before);
        EXPECT_EQ(sliders, slidersBefore);
        EXPECT_FALSE(undo()) << "one step only";
        ASSERT_TRUE(redo());
        EXPECT_EQ(recordsOf(scene()), after);
        EXPECT_EQ(sliders, slidersAfter);
        EXPECT_FALSE(redo());
        // A second undo shows that the step survives the round trip and can be used again.
        ASSERT_TRUE(undo());
        EXPECT_EQ(recordsOf(scene()), before);
    }
}

TEST_F(Undo, GesturesAndCommandsThatChangeNothingAreNoSteps) {
    controls.toolSelection = 0;
    press({10, 10});
    // The field view ends at 16 + 757 = 773 pixels from the top, so y = 800 lies below it.
    releaseAt({700, 800});  // below the field: the rectangle is cancelled
    controls.toolSelection = 3;
    releaseAt(pointOf({10, 10}));  // a release with no press
    controls.toolSelection = 2;
    stroke(2, {{50, 50}, {51, 50}});  // erasing air
    menu({50, 50}, kCommandNone);     // a dismissed menu
    menu({2, 50}, kMaterialConcrete);  // a concrete wall made concrete
    setViewUndoable(*session, history, ViewKind::HeatMap);
    Scene same = scene();  // the same scene at the sliders' atmosphere
    // No tick has run yet, so the copy may still hold an atmosphere other than the sliders', and
    // opening it could then count as a change.
    same.atmosphere = atmosphereAt(sliders);
    openSceneUndoable(*session, history, same, sliders);
    EXPECT_EQ(history.undoCount(), 0u);
    EXPECT_FALSE(undo());
}

TEST_F(Undo, WalkingIsNavigationNotAStep) {
    stroke(0, {{10, 10}, {12, 12}});
    const Records walls = recordsOf(scene());
    // Held keys move the listener by the key handler and by the tick.
    onMovementKey(scene(), MoveKeys{false, false, false, true});
    tick(MoveKeys{false, false, false, true});
    const Listener walked = scene().listener;
    // The Demo's listener stands on row 58; had it not moved, the checks below would prove
    // nothing.
    ASSERT_NE(walked.y, 58);
    EXPECT_EQ(history.undoCount(), 1u);

    ASSERT_TRUE(undo());
    EXPECT_FALSE(scene().grid[cellIndex(11, 11)].isWall);
    EXPECT_EQ(scene().listener.y, walked.y) << "the wall's undo leaves the walk alone";
    ASSERT_TRUE(redo());
    // Only the cells are compared, since the listener has walked on from where the earlier records
    // have it.
    EXPECT_EQ(recordsOf(scene()).cells, walls.cells);

    // Walking during a freehand stroke is not part of the stroke.
    controls.toolSelection = 1;
    press({30, 30});
    tick(MoveKeys{true, false, false, false});
    move({31, 30});
    release({31, 30});
    const double x = scene().listener.x;
    ASSERT_TRUE(undo());
    EXPECT_FALSE(scene().grid[cellIndex(30, 30)].isWall);
    EXPECT_EQ(scene().listener.x, x);
}

// Undo arrives while the button is still down: it takes back the cells painted so far, and the
// later moves are recorded as a fresh step.
TEST_F(Undo, AnUndoInTheMiddleOfAStrokeLeavesTheRestOfItAStepOfItsOwn) {
    controls.toolSelection = 1;
    press({30, 30});
    move({31, 30});
    ASSERT_TRUE(undo());  // the first half of the stroke
    EXPECT_FALSE(scene().grid[cellIndex(30, 30)].isWall);
    move({40, 40});
    move({41, 40});
    release({41, 40});
    // One, not two: the first half has left the undo side, and the rest of the stroke replaced
    // what could be redone.
    EXPECT_EQ(history.undoCount(), 1u);
    ASSERT_TRUE(undo());
    EXPECT_FALSE(scene().grid[cellIndex(40, 40)].isWall);
    EXPECT_FALSE(scene().grid[cellIndex(41, 40)].isWall);
    ASSERT_TRUE(redo());
    EXPECT_TRUE(scene().grid[cellIndex(41, 40)].isWall);
    // The rest of the stroke was a new edit: the undone half stays undone.
    EXPECT_FALSE(redo());
    EXPECT_FALSE(scene().grid[cellIndex(30, 30)].isWall);
}

TEST_F(Undo, ListenerMovesAreUndoneEvenAfterAWalk) {
    stroke(4, {{20, 100}});
    onMovementKey(scene(), MoveKeys{false, true, false, false});  // walks to (21, 100)
    ASSERT_TRUE(undo());
    // Undo restores the place recorded before the tool was used. Taking back only the tool's
    // displacement would keep the walked column and give 145.
    EXPECT_EQ(scene().listener.x, 144);
    EXPECT_EQ(scene().listener.y, 58);
    ASSERT_TRUE(redo());  // back where it walked to, the scene as it stood before the undo
    EXPECT_EQ(scene().listener.x, 21);
    EXPECT_EQ(scene().listener.y, 100);
}

// Three steps, two undone, then a scene button: the two redoable steps are dropped, and the
// history holds the rectangle and the button, so two undos reach the start.
TEST_F(Undo, ANewStepForgetsWhatCouldBeRedoneAndStepsUndoInOrder) {
    const Records start = recordsOf(scene());
    stroke(0, {{10, 10}, {12, 12}});
    const Records one = recordsOf(scene());
    stroke(3, {{60, 60}});
    stroke(1, {{70, 20}, {71, 20}});
    ASSERT_EQ(history.undoCount(), 3u);
    ASSERT_TRUE(undo());
    ASSERT_TRUE(undo());
    EXPECT_EQ(recordsOf(scene()), one);
    EXPECT_EQ(history.redoCount(), 2u);
    loadSceneUndoable(*session, history, loadRoomScene);
    EXPECT_EQ(history.redoCount(), 0u);
    EXPECT_FALSE(redo());
    ASSERT_TRUE(undo());
    ASSERT_TRUE(undo());
    EXPECT_EQ(recordsOf(scene()), start);
}

TEST_F(Undo, TheFieldRunsOnUnlessTheActionRestartedIt) {
    for (int i = 0; i < 30; ++i) tick();
    stroke(0, {{10, 10}, {12, 12}});
    tick();
    // A copy, not a reference, so it can be compared after the undo and the redo. Neither may
    // touch the field, and no tick runs in between.
    const auto field = session->lab.field.current;
    ASSERT_FALSE(fieldAtRest(*session));
    ASSERT_TRUE(undo());
    EXPECT_EQ(session->lab.field.current, field);
    ASSERT_TRUE(redo());
    EXPECT_EQ(session->lab.field.current, field);

    // A scene button restarted the field: so do its undo and redo.
    loadSceneUndoable(*session, history, loadRoomScene);
    for (int i = 0; i < 10; ++i) tick();
    // Lowered by hand, so that finding it raised below can only be the work of the undo.
    session->audio.phaseResetRequested = false;
    ASSERT_TRUE(undo());
    EXPECT_TRUE(fieldAtRest(*session));
    EXPECT_TRUE(session->audio.phaseResetRequested.load());
    for (int i = 0; i < 10; ++i) tick();
    ASSERT_TRUE(redo());
    EXPECT_TRUE(fieldAtRest(*session));
}

TEST_F(Undo, SourcesLeftAsTheyWereKeepPlayingAcrossAnUndo) {
    addSource(scene().sources, 60, 60, 500, 0.5);  // a third source
    for (int i = 0; i < 7; ++i) tick();
    menu({129, 39}, kDeleteSource);  // the second of three
    // These ticks carry the remaining sources past where they stood at the deletion, so an undo
    // that restored old sample positions would be noticed.
    for (int i = 0; i < 5; ++i) tick();
    const SoundSource first = scene().sources[0];
    // With the second source gone the third has moved up to index 1; after the undo it is back at
    // index 2.
    const SoundSource third = scene().sources[1];
    ASSERT_TRUE(undo());
    ASSERT_EQ(scene().sources.size(), 3u);
    EXPECT_EQ(scene().sources[0].samplePosition, first.samplePosition);
    EXPECT_EQ(scene().sources[2].samplePosition, third.samplePosition);
    EXPECT_EQ(scene().sources[1].frequency, 660);
}

TEST_F(Undo, TheViewIsOneStepWithItsRestart) {
    for (int i = 0; i < 10; ++i) tick();
    const Records before = recordsOf(scene());
    setViewUndoable(*session, history, ViewKind::VisibleWaves);
    ASSERT_EQ(session->view.kind, ViewKind::VisibleWaves);
    ASSERT_EQ(history.undoCount(), 1u);
    for (int i = 0; i < 10; ++i) tick();
    ASSERT_TRUE(undo());
    EXPECT_EQ(session->view.kind, ViewKind::HeatMap);
    EXPECT_TRUE(fieldAtRest(*session)) << "switching the view restarts the field, undone too";
    // A view change is a step although the records stay equal, so a step cannot be recognised by
    // the scene alone.
    EXPECT_EQ(recordsOf(scene()), before);
    ASSERT_TRUE(redo());
    EXPECT_EQ(session->view.kind, ViewKind::VisibleWaves);
}

TEST_F(Undo, AHundredStepsAreKeptAndNoMore) {
    // With i below 130 the column runs from 10 to 139 and the row stays at 20, so each placement
    // gets a cell of its own.
    for (int i = 0; i < 130; ++i) stroke(3, {{10 + i % 150, 20 + i / 150}});
    EXPECT_EQ(history.undoCount(), UndoHistory::kMaxSteps);
    int undone = 0;
    while (undo()) ++undone;
    EXPECT_EQ(undone, 100);
    // The thirty oldest placements stay; everything after them is undone.
    EXPECT_EQ(scene().sources.size(), 2u + 30u);
    EXPECT_EQ(history.redoCount(), 100u);
}

TEST_F(Undo, MemoryStaysWithinItsBoundEvenWhenEveryCellChanges) {
    // Two files whose every cell differs from the other's and from its
    // neighbours: no run can merge two cells.
    Scene a, b;
    for (int i = 0; i < kCellCount; ++i) {
        const int x = i % kGridWidth, y = i / kGridWidth;
        // Neighbours differ by 0.0001 in thickness, and the two scenes differ in material at every
        // cell.
        paintWallCell(a.grid, x, y, kConcrete, 0.05 + 1e-4 * i);
        paintWallCell(b.grid, x, y, kWood, 0.06 + 1e-4 * i);
    }
    // Even rounds open b and odd ones a, so the last, 109, leaves a in place and one undo leads
    // back to b. The ten oldest steps fall out.
    for (int i = 0; i < 110; ++i) openSceneUndoable(*session, history, i % 2 ? a : b, sliders);
    ASSERT_EQ(recordsOf(scene()).cells, recordsOf(a).cells);
    EXPECT_EQ(history.undoCount(), 100u);
    const std::size_t bytes = history.bytes();
    EXPECT_LE(bytes, UndoHistory::kMaxBytes);
    // Each of these steps holds one run per cell.
    EXPECT_GE(bytes, 99u * kCellCount * 20u);
    ASSERT_TRUE(undo());
    EXPECT_EQ(recordsOf(scene()).cells, recordsOf(b).cells);
}

}  // namespace
}  // namespace varn

namespace varn {
namespace {

TEST(NearestSliderPositions, EachPositionsValueMapsBackAndOthersToTheNearest) {
    for (ControlId id : {kTemperatureSlider, kHumiditySlider, kBoostSlider}) {
        // Both ends are included, so rounding may not push position 0 or the last one out of
        // range.
        for (int p = 0; p <= kSliderPositions; ++p)
            EXPECT_EQ(nearestSliderPosition(id, sliderValueAt(id, p)), p);
    }
    // 17.8 C is position 54 although 54 maps to 17.800000000000004.
    EXPECT_EQ(nearestSliderPosition(kTemperatureSlider, 17.8), 54);
    // Each position is 0.7 degrees above -20, so 18.0 gives 38 / 0.7 = 54.29 and rounds down,
    // while 18.3 gives 54.71 and rounds up.
    EXPECT_EQ(nearestSliderPosition(kTemperatureSlider, 18.0), 54);  // 54.29
    EXPECT_EQ(nearestSliderPosition(kTemperatureSlider, 18.3), 55);  // 54.71
    // Values beyond a slider's range end at its nearest end instead of giving a position that does
    // not exist.
    EXPECT_EQ(nearestSliderPosition(kBoostSlider, -5.0), 0);
    EXPECT_EQ(nearestSliderPosition(kHumiditySlider, 7.0), 100);
    // All three values lie off or on a step by chance of rounding: 30.1 degrees gives 50.1 / 0.7 =
    // 71.57, hence position 72, which reads back as 30.4.
    const Atmosphere air = atmosphereAt(nearestAtmosphereSliders({30.1, 0.33, 12.2}));
    EXPECT_EQ(air.temperatureC, sliderValueAt(kTemperatureSlider, 72));
    EXPECT_EQ(air.humidity, sliderValueAt(kHumiditySlider, 33));
    EXPECT_EQ(air.speedBoost, sliderValueAt(kBoostSlider, 41));
}

}  // namespace
}  // namespace varn
