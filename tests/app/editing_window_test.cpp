// Editing the scene through the real window on Qt's offscreen platform: the
// left-button tools, the wall tooltip and the control highlight driven by
// real pointer events, and the right-click menu chosen while it is open.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QRegion>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "support/editing_window.hpp"
#include "support/main_window_probe.hpp"
#include "audio/audio_engine.hpp"
#include "support/editing_rules.hpp"
#include "support/field_checks.hpp"
#include "support/paint_recorder.hpp"
#include "support/qt_test_app.hpp"
#include "render/qt_palette.hpp"
#include "render/qt_scale_bar.hpp"
#include "scene/entities.hpp"
#include "scene/materials.hpp"
#include "scene/presets.hpp"
#include "app/session.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace varn {
namespace {

using testing::EditingWindow;
using testing::MenuItems;
using testing::MenuVisit;
using testing::PaintRecorder;

// ---- Left-button tools -----------------------------------------------------

TEST_F(EditingWindow, RectangleDragWallsTheBlockBetweenItsCorners) {
    press(pointOf({10, 5}));
    move(pointOf({6, 7}));
    EXPECT_EQ(wallCount(), 0);
    move(pointOf({3, 8}));
    release(pointOf({3, 8}));
    EXPECT_EQ(wallCount(), 8 * 4);
    for (int y = 5; y <= 8; ++y) {
        for (int x = 3; x <= 10; ++x) EXPECT_TRUE(isWall(x, y)) << x << "," << y;
    }
    // The sidebar's start-up values: Wood, thickness 0.581.
    EXPECT_EQ(lab->scene.grid[cellIndex(3, 8)].material, 2);
    EXPECT_DOUBLE_EQ(lab->scene.grid[cellIndex(3, 8)].thickness, 0.05 + (3 - 0.05) * 0.18);

    drag({50, 50}, {50, 50});
    EXPECT_EQ(wallCount(), 8 * 4 + 1);
    EXPECT_TRUE(isWall(50, 50));
}

TEST_F(EditingWindow, ReleaseOutsideTheWindowIsSeenAndDoesNothing) {
    // Qt's implicit grab hands the release of a drag that left the window
    // to the window, so the drag ends there.
    for (int tool : {0, 3, 4}) {
        selectTool(tool);
        press(pointOf({20, 20}));
        move(pointOf({30, 30}));
        move(QPoint(-40, 300));
        EXPECT_FALSE(dragIdle());
        release(QPoint(-40, 300));
        EXPECT_TRUE(dragIdle()) << "tool " << tool;
        press(pointOf({40, 40}));
        release(QPoint(1400, 900));  // past the bottom-right corner
        EXPECT_TRUE(dragIdle());
    }
    EXPECT_EQ(wallCount(), 0);
    EXPECT_TRUE(lab->scene.sources.empty());
    EXPECT_FALSE(lab->scene.listener.present);
}

TEST_F(EditingWindow, PressOutsideTheFieldThenReleaseInsideDoesNothing) {
    for (int tool : {0, 1, 2, 3, 4}) {
        selectTool(tool);
        press(QPoint(120, 700));  // empty sidebar space
        move(pointOf({30, 30}));
        release(pointOf({30, 30}));
        EXPECT_TRUE(dragIdle());
    }
    EXPECT_EQ(wallCount(), 0);
    EXPECT_TRUE(lab->scene.sources.empty());
    EXPECT_FALSE(lab->scene.listener.present);
}

TEST_F(EditingWindow, SourceLandsOnTheReleaseCellWithTheListenerInTheMiddle) {
    selectTool(3);
    slider(kFreqSlider)->setValue(50);
    slider(kAmpSlider)->setValue(100);
    drag({20, 30}, {60, 70});
    ASSERT_EQ(lab->scene.sources.size(), 1u);
    EXPECT_EQ(lab->scene.sources[0].x, 60);
    EXPECT_EQ(lab->scene.sources[0].y, 70);
    EXPECT_EQ(lab->scene.sources[0].frequency, 830);
    EXPECT_EQ(lab->scene.sources[0].amplitude, 1);
    EXPECT_TRUE(lab->scene.listener.present);
    EXPECT_EQ(lab->scene.listener.x, 96);
    EXPECT_EQ(lab->scene.listener.y, 58);

    selectTool(4);
    drag({1, 2}, {3, 4});
    EXPECT_EQ(lab->scene.listener.x, 3);
    EXPECT_EQ(lab->scene.listener.y, 4);
}

TEST_F(EditingWindow, ASourcePastTheMostAScenePlaysIsRefusedWithAMessage) {
    lab->scene.sources.assign(kMaxSources - 1, SoundSource{5, 5, 440, 0.5, 0, 0});
    selectTool(3);
    drag({20, 30}, {60, 70});
    ASSERT_EQ(lab->scene.sources.size(), kMaxSources);  // the last one that fits
    EXPECT_EQ(window->findChild<QMessageBox*>("sourceLimitMessage"), nullptr);

    drag({20, 30}, {61, 71});
    EXPECT_EQ(lab->scene.sources.size(), kMaxSources);
    EXPECT_EQ(lab->scene.sources.back().x, 60);
    auto* box = window->findChild<QMessageBox*>("sourceLimitMessage");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains("65536")) << box->text().toStdString();
    box->close();
    QCoreApplication::processEvents();

    // The full scene goes on running and sounding.
    for (int i = 0; i < 3; ++i) window->tick();
    EXPECT_EQ(audio.publisher.lastPublished().sources.size(), kMaxSources);
}

TEST_F(EditingWindow, FreehandLeavesAndReentersTheField) {
    selectTool(1);
    press(pointOf({10, 10}));
    move(pointOf({14, 10}));
    move(QPoint(100, 500));  // over the sidebar: column 0 if it were mapped
    move(QPoint(1258, 400));  // right of the view
    move(pointOf({12, 40}));
    release(pointOf({12, 40}));
    EXPECT_EQ(wallCount(), 3);
    EXPECT_TRUE(isWall(10, 10));
    EXPECT_TRUE(isWall(14, 10));
    EXPECT_TRUE(isWall(12, 40));
}

TEST_F(EditingWindow, NoToolSelectionDrawsRectangles) {
    picker(kToolPicker)->setCurrentIndex(-1);
    ASSERT_EQ(window->pickerSelection(kToolPicker), -1);
    drag({1, 1}, {2, 3});
    EXPECT_EQ(wallCount(), 6);
}

// The shared editing rules through real pointer events and widgets.
class WindowDriver : public testing::EditingDriver {
public:
    explicit WindowDriver(EditingWindow& t) : t_(t) {}
    Scene& scene() override { return t_.lab->scene; }
    void clearScene() override {
        loadScene(*t_.session, varn::clearScene);
    }
    const HoverState& hover() override { return varn::testing::MainWindowProbe::interaction(*t_.window).hover; }
    Rect cellBlock(CellCoord cell) const override { return varn::testing::MainWindowProbe::view(*t_.window).cellBlock(cell); }
    bool canSelect(ControlId picker, int selection) const override {
        return selection >= -1 && selection < t_.picker(picker)->count();
    }
    void select(ControlId picker, int selection) override {
        t_.picker(picker)->setCurrentIndex(selection);
        ASSERT_EQ(t_.window->pickerSelection(picker), selection);
    }
    void setSlider(ControlId slider, int position) override {
        t_.slider(slider)->setValue(position);
    }
    void press(varn::Point p) override { t_.press(QPoint(p.x, p.y)); }
    void move(varn::Point p) override { t_.move(QPoint(p.x, p.y)); }
    void release(varn::Point p) override { t_.release(QPoint(p.x, p.y)); }

private:
    EditingWindow& t_;
};

TEST_F(EditingWindow, EraserRule) {
    WindowDriver driver(*this);
    testing::checkEraserCases(driver);
}

TEST_F(EditingWindow, WallsTakeThePickerAndSliderAtTheMomentOfPainting) {
    WindowDriver driver(*this);
    testing::checkPaintMomentCases(driver);
}

TEST_F(EditingWindow, TooltipDwell) {
    WindowDriver driver(*this);
    testing::checkTooltipDwellSteps(driver);
}

TEST_F(EditingWindow, EnteringControlsHighlightsThemAndRequestsTheSoundOncePerControl) {
    const QRect open = window->control(kOpenButton)->geometry();
    const QRect room = window->control(kRoomButton)->geometry();
    const int before = window->hoverSound().requests();
    int& hovered = varn::testing::MainWindowProbe::interaction(*window).hoveredControl;

    move(QPoint(120, 700));  // empty sidebar space first
    EXPECT_EQ(hovered, 0);
    move(open.center());
    EXPECT_EQ(hovered, kOpenButton);
    move(room.center());
    EXPECT_EQ(hovered, kRoomButton);
    EXPECT_EQ(window->hoverSound().requests() - before, 2);
    move(room.center() + QPoint(3, 1));
    EXPECT_EQ(window->hoverSound().requests() - before, 2);

    const QRegion painted = paintedAfter([&] { move(pointOf({96, 58})); });
    EXPECT_EQ(hovered, 0) << "into the field clears the highlight";
    EXPECT_TRUE(painted.contains(QPoint(5, 5))) << "the band goes with a whole repaint";
    EXPECT_EQ(window->hoverSound().requests() - before, 2);

    // The pointer held down from a drag in the field still finds the control.
    press(pointOf({20, 20}));
    move(window->control(kMuteBox)->geometry().center());
    EXPECT_EQ(hovered, kMuteBox);
    release(window->control(kMuteBox)->geometry().center());
    EXPECT_EQ(window->hoverSound().requests() - before, 3);
    EXPECT_EQ(wallCount(), 0);

    // The last control in the table is one like the others.
    move(window->control(kViewPicker)->geometry().center());
    EXPECT_EQ(hovered, kViewPicker);
    EXPECT_EQ(window->hoverSound().requests() - before, 4);
}

// A quiet classroom: Mute silences the hover sound too, and the sidebar's
// right-click menu switches it off for good (kept in the settings).
TEST_F(EditingWindow, MuteAndTheSidebarSwitchSilenceTheHoverSound) {
    const QPoint open = window->control(kOpenButton)->geometry().center();
    const QPoint room = window->control(kRoomButton)->geometry().center();
    const QPoint background(120, 700);
    int& hovered = varn::testing::MainWindowProbe::interaction(*window).hoveredControl;
    const auto requestsVisiting = [&](std::initializer_list<QPoint> points) {
        const int before = window->hoverSound().requests();
        for (const QPoint& p : points) {
            move(background);
            move(p);
        }
        return window->hoverSound().requests() - before;
    };
    ASSERT_TRUE(window->hoverSoundOn());

    QTest::mouseClick(window->control(kMuteBox), Qt::LeftButton);
    ASSERT_TRUE(audio.muted.load());
    EXPECT_EQ(requestsVisiting({open, room}), 0);
    EXPECT_EQ(hovered, kRoomButton) << "the highlight stays";
    QTest::mouseClick(window->control(kMuteBox), Qt::LeftButton);
    ASSERT_FALSE(audio.muted.load());
    EXPECT_EQ(requestsVisiting({open}), 1);

    // Right-click on a control is no way to the menu; on the background it is.
    EXPECT_FALSE(rightClick(room, {}, {}, 300).opened);
    const MenuVisit visit = rightClick(background, "Hover sound");
    EXPECT_TRUE(visit.opened);
    EXPECT_EQ(visit.items, MenuItems{"Hover sound"});
    EXPECT_FALSE(window->hoverSoundOn());
    EXPECT_EQ(requestsVisiting({open, room}), 0);

    // The next run starts with it off, and the switch turns it back on.
    window.reset();
    window = std::make_unique<MainWindow>(*session);
    window->stopTimer();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_FALSE(window->hoverSoundOn());
    EXPECT_EQ(requestsVisiting({open}), 0);
    rightClick(background, "Hover sound");
    EXPECT_TRUE(window->hoverSoundOn());
    EXPECT_EQ(requestsVisiting({room}), 1);
}

// The Volume slider's tooltip must not take a click meant for the next
// control: it goes as the pointer leaves, and Clear right after acts.
TEST_F(EditingWindow, AClickRightAfterLeavingTheVolumeSliderReachesClear) {
    const auto visibleTip = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) return top;
        return static_cast<QWidget*>(nullptr);
    };
    QSlider* volume = slider(kVolumeSlider);
    QWidget* clear = window->control(kClearButton);
    for (int cell = 0; cell < 4; ++cell) paintWallCell(lab->scene.grid, 30 + cell, 40, kGlass, 1.0);
    ASSERT_EQ(wallCount(), 4);

    QTest::mouseMove(volume, volume->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return volume->underMouse(); }, 1000));
    volume->setValue(volume->value() - 3);  // as the wheel does: the value shows under the pointer
    ASSERT_NE(visibleTip(), nullptr);

    const QPoint at = clear->geometry().center();
    move(at);
    EXPECT_EQ(visibleTip(), nullptr) << "the tip outlived the pointer on its slider";
    // The click goes to whatever is under the pointer, as a window system sends it.
    QWidget* target = QApplication::widgetAt(window->mapToGlobal(at));
    ASSERT_EQ(target, clear);
    QTest::mouseClick(target, Qt::LeftButton);
    EXPECT_EQ(wallCount(), 0);
}

// One look: the native controls take the painted panel's dark colours
// whatever the desktop's theme, with light text on them.
TEST_F(EditingWindow, TheNativeControlsAreDarkLikeThePanel) {
    const QString style = QApplication::style()->name();
    const QPalette before = QApplication::palette();
    applyLabLook();
    QCoreApplication::processEvents();
    for (const int id : {kClearButton, kVolumeSlider, kMuteBox, kToolPicker}) {
        const QImage shot = window->control(id)->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        double sum = 0;
        int lightest = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const int l = QColor(shot.pixel(x, y)).lightness();
                sum += l;
                lightest = std::max(lightest, l);
            }
        }
        const double mean = sum / (shot.width() * shot.height());
        EXPECT_LT(mean, 90) << window->control(id)->objectName().toStdString();
        if (id != kVolumeSlider) {
            EXPECT_GT(lightest, 170) << "its text reads on it: "
                                     << window->control(id)->objectName().toStdString();
        }
    }
    QApplication::setPalette(before);
    QApplication::setStyle(style);
}

// ---- Wall line and Move --------------------------------------------------------

using CellList = std::vector<CellCoord>;

CellList wallCellsOf(const Scene& scene) {
    CellList out;
    for (int y = 0; y < kGridHeight; ++y) {
        for (int x = 0; x < kGridWidth; ++x) {
            if (scene.grid[cellIndex(x, y)].isWall) out.push_back({x, y});
        }
    }
    return out;
}

// Row-major, as wallCellsOf lists them.
CellList rowMajor(CellList cells) {
    std::sort(cells.begin(), cells.end(), [](CellCoord a, CellCoord b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return cells;
}

// Each cell is the nearest to the exact line in its column (its row for a
// steep line); a tie goes to the cell on the side of the end with the
// smaller coordinate along the line, whichever way the line was drawn.
TEST_F(EditingWindow, WallLineWallsTheCellsNearestTheLine) {
    struct Case {
        const char* name;
        CellCoord from, to;
        CellList cells;
    };
    const CellList shallow{{10, 10}, {11, 10}, {12, 11}, {13, 11}, {14, 11}, {15, 12}, {16, 12}};
    const CellList ties{{80, 40}, {81, 40}, {82, 41}, {83, 41}, {84, 42}};
    const Case cases[] = {
        {"shallow", {10, 10}, {16, 12}, shallow},
        {"shallow reversed", {16, 12}, {10, 10}, shallow},
        {"steep", {30, 5}, {32, 11}, {{30, 5}, {30, 6}, {31, 7}, {31, 8}, {31, 9}, {32, 10}, {32, 11}}},
        {"steep leaning left",
         {100, 50}, {98, 56}, {{100, 50}, {100, 51}, {99, 52}, {99, 53}, {99, 54}, {98, 55}, {98, 56}}},
        {"diagonal", {50, 20}, {45, 25}, {{50, 20}, {49, 21}, {48, 22}, {47, 23}, {46, 24}, {45, 25}}},
        {"ties", {80, 40}, {84, 42}, ties},
        {"ties reversed", {84, 42}, {80, 40}, ties},
        {"horizontal", {5, 100}, {9, 100}, {{5, 100}, {6, 100}, {7, 100}, {8, 100}, {9, 100}}},
        {"vertical up", {0, 115}, {0, 112}, {{0, 112}, {0, 113}, {0, 114}, {0, 115}}},
        {"one cell", {70, 70}, {70, 70}, {{70, 70}}},
        {"corner to corner", {0, 0}, {191, 115}, {}},
    };
    selectTool(static_cast<int>(ToolKind::WallLine));
    picker(kMaterialPicker)->setCurrentIndex(kGlass);
    slider(kThicknessSlider)->setValue(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadScene(*session, clearScene);
        press(pointOf(c.from));
        // Where the pointer goes in between does not matter: the release ends the line.
        move(pointOf({150, 100}));
        move(pointOf(c.to));
        release(pointOf(c.to));
        const CellList walls = wallCellsOf(lab->scene);
        if (c.cells.empty()) {
            // The longest line: one cell per column, the ends included, side
            // or corner neighbours all along.
            ASSERT_EQ(walls.size(), std::size_t{kGridWidth});
            EXPECT_TRUE(isWall(0, 0));
            EXPECT_TRUE(isWall(191, 115));
            for (int x = 0; x < kGridWidth; ++x) {
                int inColumn = 0;
                for (int y = 0; y < kGridHeight; ++y) inColumn += isWall(x, y);
                EXPECT_EQ(inColumn, 1) << x;
            }
        } else {
            EXPECT_EQ(walls, rowMajor(c.cells));
        }
        for (const CellCoord w : walls) {
            const WallCell& cell = lab->scene.grid[cellIndex(w.x, w.y)];
            EXPECT_EQ(cell.material, kGlass);
            EXPECT_EQ(cell.thickness, 3.0);
        }
    }
}

TEST_F(EditingWindow, WallLineIsOneStepAndAReleaseOutsideCancelsIt) {
    selectTool(static_cast<int>(ToolKind::WallLine));
    paintWallCell(lab->scene.grid, 12, 11, kConcrete, 1.0);
    // The frame as the window composes it, change by change: the dotted
    // preview comes with the drag and leaves nothing behind.
    auto dragPixels = [&] {
        const QImage& frame = varn::testing::MainWindowProbe::composeFrame(*window);
        int n = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) n += frame.pixel(x, y) == kDragColour;
        return n;
    };
    press(pointOf({10, 10}));
    move(pointOf({60, 40}));
    EXPECT_GT(dragPixels(), 0);
    move(pointOf({20, 15}));
    EXPECT_GT(dragPixels(), 0);
    EXPECT_EQ(wallCount(), 1) << "nothing is walled before the release";
    release(pointOf({20, 15}));
    EXPECT_EQ(dragPixels(), 0);
    EXPECT_EQ(wallCount(), 11);
    EXPECT_EQ(lab->scene.grid[cellIndex(12, 11)].material, kWood) << "painted over";

    window->undo();
    EXPECT_EQ(wallCount(), 1);
    EXPECT_EQ(lab->scene.grid[cellIndex(12, 11)].material, kConcrete);
    EXPECT_EQ(lab->scene.grid[cellIndex(12, 11)].thickness, 1.0);
    window->redo();
    EXPECT_EQ(wallCount(), 11);

    const std::size_t steps = varn::testing::MainWindowProbe::undoHistory(*window).undoCount();
    press(pointOf({40, 40}));
    move(pointOf({60, 50}));
    release(QPoint(100, 500));  // over the sidebar
    EXPECT_TRUE(dragIdle());
    EXPECT_EQ(wallCount(), 11);
    EXPECT_EQ(varn::testing::MainWindowProbe::undoHistory(*window).undoCount(), steps);
}

TEST_F(EditingWindow, MoveCarriesASourceOrTheListenerAsOneStep) {
    addSource(lab->scene.sources, 40, 40, 300, 0.2);
    addSource(lab->scene.sources, 41, 40, 700, 0.6);
    lab->scene.sources[0].phase = 0.75;
    lab->scene.sources[0].samplePosition = 99.5;
    placeListener(lab->scene.listener, {90, 50});
    selectTool(static_cast<int>(ToolKind::Move));
    UndoHistory& history = varn::testing::MainWindowProbe::undoHistory(*window);

    // Pressed one cell off both sources: the first in list order goes.
    press(pointOf({41, 41}));
    move(pointOf({50, 35}));
    EXPECT_EQ(lab->scene.sources[0].x, 40) << "it moves on the release";
    release(pointOf({60, 30}));
    ASSERT_EQ(lab->scene.sources.size(), 2u);
    const SoundSource& moved = lab->scene.sources[0];
    EXPECT_EQ(moved.x, 60);
    EXPECT_EQ(moved.y, 30);
    EXPECT_EQ(moved.frequency, 300);
    EXPECT_EQ(moved.amplitude, 0.2);
    EXPECT_EQ(moved.phase, 0.75);
    EXPECT_EQ(moved.samplePosition, 99.5);
    EXPECT_EQ(lab->scene.sources[1].x, 41);
    EXPECT_EQ(lab->scene.listener.x, 90);
    EXPECT_EQ(history.undoCount(), 1u);

    // The listener goes where the Listener tool would put it, a wall cell included.
    paintWallCell(lab->scene.grid, 10, 10, kConcrete, 1.0);
    drag({91, 51}, {10, 10});
    EXPECT_EQ(lab->scene.listener.x, 10);
    EXPECT_EQ(lab->scene.listener.y, 10);
    EXPECT_TRUE(lab->scene.listener.present);
    EXPECT_EQ(lab->scene.sources[0].x, 60);

    window->undo();
    EXPECT_EQ(lab->scene.listener.x, 90);
    EXPECT_EQ(lab->scene.listener.y, 50);
    window->undo();
    EXPECT_EQ(lab->scene.sources[0].x, 40);
    EXPECT_EQ(lab->scene.sources[0].y, 40);
    EXPECT_EQ(lab->scene.sources[0].frequency, 300);
    window->redo();
    EXPECT_EQ(lab->scene.sources[0].x, 60);

    // Nothing near the press, or a release outside the field: nothing moves
    // and no step is kept.
    const std::size_t steps = history.undoCount();
    drag({150, 100}, {41, 40});
    press(pointOf({41, 40}));
    move(pointOf({20, 20}));
    release(QPoint(100, 500));
    EXPECT_TRUE(dragIdle());
    EXPECT_EQ(lab->scene.sources[0].x, 60);
    EXPECT_EQ(lab->scene.sources[1].x, 41);
    EXPECT_EQ(lab->scene.sources[1].y, 40);
    EXPECT_EQ(lab->scene.listener.x, 90);
    EXPECT_EQ(history.undoCount(), steps);
}

TEST_F(EditingWindow, MoveDropsAGrabTheListChangedUnder) {
    addSource(lab->scene.sources, 40, 40, 300, 0.2);
    addSource(lab->scene.sources, 70, 70, 700, 0.6);
    selectTool(static_cast<int>(ToolKind::Move));
    press(pointOf({70, 70}));
    // The menu deletes the first source while the button is held: index 1 is gone.
    rightClick(pointOf({40, 40}), "Delete source");
    release(pointOf({10, 10}));
    ASSERT_EQ(lab->scene.sources.size(), 1u);
    EXPECT_EQ(lab->scene.sources[0].x, 70);
    EXPECT_EQ(lab->scene.sources[0].y, 70);
}

// ---- The acoustic view -------------------------------------------------------

// Its picture keeps square cells, and the pointer follows the picture: a
// source lands on the cell drawn under the pointer, and a click in the band
// beside the picture places nothing.
TEST_F(EditingWindow, TheAcousticViewDrawsSquareCellsThePointerFollows) {
    QTest::keyClick(picker(kViewPicker), Qt::Key_Down);
    QTest::keyClick(picker(kViewPicker), Qt::Key_Down);
    ASSERT_EQ(session->view.kind, ViewKind::AcousticLevel);
    EXPECT_TRUE(session->audio.fieldSoundOn.load());
    window->tick();
    const ViewGeometry& view = varn::testing::MainWindowProbe::view(*window);
    for (const CellCoord cell : {CellCoord{0, 0}, CellCoord{96, 58}, CellCoord{191, 115}}) {
        const Rect b = view.cellBlock(cell);
        EXPECT_NEAR(b.right - b.left, b.bottom - b.top, 1);
    }
    const Rect picture = view.pictureRect();
    EXPECT_TRUE(picture.left > view.fieldRect.left || picture.top > view.fieldRect.top);

    selectTool(static_cast<int>(ToolKind::PlaceSource));
    press(pointOf({150, 30}));
    release(pointOf({150, 30}));
    ASSERT_EQ(lab->scene.sources.size(), 1u);
    EXPECT_EQ(lab->scene.sources[0].x, 150);
    EXPECT_EQ(lab->scene.sources[0].y, 30);
    const QPoint beside(view.fieldRect.left + 1, (picture.top + view.fieldRect.top) / 2);
    if (!view.pointInField(beside.x(), beside.y())) {
        press(beside);
        release(beside);
        EXPECT_EQ(lab->scene.sources.size(), 1u);
    }

    // Back to the heat map (the source, then each view the picker passed
    // through), the grid is stretched over the field again.
    for (int step = 0; step < 3; ++step) window->undo();
    EXPECT_EQ(session->view.kind, ViewKind::HeatMap);
    EXPECT_FALSE(session->audio.fieldSoundOn.load());
    window->tick();
    EXPECT_EQ(varn::testing::MainWindowProbe::view(*window).pictureRect(),
              varn::testing::MainWindowProbe::view(*window).fieldRect);
}

// The acoustic view's scale bar and, while the pointer is over the picture,
// the hovered cell's centre in metres; the heat map, which has no physical
// scale, shows neither and paints as it did.
TEST_F(EditingWindow, TheAcousticViewShowsMetresTheHeatMapDoesNot) {
    using varn::testing::MainWindowProbe;
    const LabFonts& fonts = MainWindowProbe::fonts(*window);
    const auto showsBacking = [](const QImage& frame, const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((frame.pixel(x, y) | 0xFF000000u) == kColourBarBackColour) return true;
        return false;
    };

    window->tick();
    move(pointOf({72, 23}));
    {
        // The heat map: neither, where the acoustic view's would lie; a
        // frame painted with them shows them there.
        const FrameContext heat = MainWindowProbe::frameContext(*window);
        EXPECT_FALSE(heat.scaleBar);
        EXPECT_FALSE(heat.pointerReadout);
        const ScaleBar bar{0.044};
        const PointerReadout readout{{72, 23}, 0.044};
        const QRect where = scaleBarBounds(heat.view, fonts, bar) |
                            pointerReadoutBounds(heat.view, fonts, readout);
        ASSERT_FALSE(where.isEmpty());
        EXPECT_FALSE(showsBacking(MainWindowProbe::composeFrame(*window), where));
        FrameContext with = heat;
        with.scaleBar = bar;
        with.pointerReadout = readout;
        QImage painted(window->size(), QImage::Format_RGB32);
        paintFrame(painted, MainWindowProbe::frameInputs(*window, with));
        EXPECT_TRUE(showsBacking(painted, where));
    }

    QTest::keyClick(picker(kViewPicker), Qt::Key_Down);
    QTest::keyClick(picker(kViewPicker), Qt::Key_Down);
    ASSERT_EQ(session->view.kind, ViewKind::AcousticLevel);
    window->tick();
    move(pointOf({72, 23}));
    const FrameContext acoustic = MainWindowProbe::frameContext(*window);
    ASSERT_TRUE(acoustic.scaleBar);
    EXPECT_DOUBLE_EQ(acoustic.scaleBar->metresPerCell, 0.044);
    ASSERT_TRUE(acoustic.pointerReadout);
    // (72.5 and 23.5 cells) x 0.044 m.
    EXPECT_EQ(pointerReadoutText(*acoustic.pointerReadout).toStdString(), "x 3.19 m, y 1.03 m");
    const QImage& shown = MainWindowProbe::composeFrame(*window);
    const ViewGeometry& view = MainWindowProbe::view(*window);
    const QRect barBounds = scaleBarBounds(view, fonts, *acoustic.scaleBar);
    ASSERT_FALSE(barBounds.isEmpty());
    EXPECT_TRUE(showsBacking(shown, barBounds));
    EXPECT_TRUE(showsBacking(shown, pointerReadoutBounds(view, fonts, *acoustic.pointerReadout)));

    // Off the picture, into the sidebar, the readout goes; the bar stays.
    move(QPoint(20, 20));
    EXPECT_FALSE(MainWindowProbe::frameContext(*window).pointerReadout);
    EXPECT_TRUE(MainWindowProbe::frameContext(*window).scaleBar);
    move(pointOf({10, 10}));
    EXPECT_TRUE(MainWindowProbe::frameContext(*window).pointerReadout);
    // Out of the window straight from the picture: nothing is hovered any more.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window.get(), &leave);
    EXPECT_FALSE(MainWindowProbe::frameContext(*window).pointerReadout);
}

// ---- Paused ------------------------------------------------------------------

// The field holds, but what the hand does is seen and heard at the next tick.
TEST_F(EditingWindow, EditsWhilePausedShowAtOnceAndTheFieldWaitsForAStep) {
    QTest::keyClick(window.get(), Qt::Key_Space);
    selectTool(3);
    drag({60, 50}, {60, 50});
    selectTool(0);
    drag({100, 30}, {104, 32});
    window->tick();
    ASSERT_EQ(audio.publisher.lastPublished().sources.size(), 1u);
    EXPECT_TRUE(audio.publisher.lastPublished().listenerPresent);
    const auto& pixels = session->picture.pixels;
    for (int x = 100; x <= 104; ++x) {
        EXPECT_EQ(pixels[cellIndex(x, 31)], materialRow(kWood).colour) << x;
    }
    EXPECT_TRUE(testing::atRest(lab->field.current));

    // The drive starts at zero: its first step leaves the field at rest.
    for (int n = 0; n < 2; ++n) {
        QTest::keyClick(window.get(), Qt::Key_Period);
        window->tick();
    }
    EXPECT_FALSE(testing::atRest(lab->field.current));
}

// ---- Right-click menu ------------------------------------------------------

const MenuItems kWallItems{"Delete wall",     "---",
                           "Material: Concrete", "Material: Glass",
                           "Material: Wood",  "---",
                           "Thickness: thin", "Thickness: medium",
                           "Thickness: thick", "---",
                           "Whole wall material: Concrete", "Whole wall material: Glass",
                           "Whole wall material: Wood", "Whole wall thickness: thin",
                           "Whole wall thickness: medium", "Whole wall thickness: thick"};
const MenuItems kSourceItems{"Source: apply slider values", "Delete source"};

MenuItems join(std::initializer_list<MenuItems> parts) {
    MenuItems out;
    for (const MenuItems& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(EditingWindow, MenuHoldsWhatIsAtAndAroundTheCell) {
    const CellCoord cell{70, 40};
    struct Case {
        bool wall;
        bool source;
        bool listener;
        MenuItems expected;
    };
    const Case cases[] = {
        {true, false, false, kWallItems},
        {false, true, false, kSourceItems},
        {false, false, true, {"Delete listener"}},
        {true, true, false, join({kWallItems, {"---"}, kSourceItems})},
        {true, false, true, join({kWallItems, {"---", "Delete listener"}})},
        {false, true, true, join({kSourceItems, {"---", "Delete listener"}})},
        {true, true, true, join({kWallItems, {"---"}, kSourceItems, {"---", "Delete listener"}})},
    };
    for (const Case& c : cases) {
        {
            loadScene(*session, clearScene);
            if (c.wall) paintWallCell(lab->scene.grid, cell.x, cell.y, 1, 0.3);
            if (c.source) addSource(lab->scene.sources, cell.x - 1, cell.y - 1, 440, 0.5);
            if (c.listener) placeListener(lab->scene.listener, {cell.x + 1, cell.y});
        }
        const MenuVisit visit = rightClick(pointOf(cell));
        EXPECT_TRUE(visit.opened);
        EXPECT_EQ(visit.items, c.expected) << c.wall << c.source << c.listener;
    }
}

TEST_F(EditingWindow, EmptyCellShowsNoMenuAndRepaintsNothing) {
    // A source and the listener two cells away in a straight line are not near.
    addSource(lab->scene.sources, 72, 40, 440, 0.5);
    placeListener(lab->scene.listener, {70, 42});
    const QRegion painted = paintedAfter([&] {
        EXPECT_FALSE(rightClick(pointOf({70, 40}), {}, {}, 200).opened);
    });
    EXPECT_FALSE(painted.contains(QPoint(5, 5)));
    EXPECT_EQ(lab->scene.sources.size(), 1u);
    EXPECT_TRUE(lab->scene.listener.present);
}

TEST_F(EditingWindow, MenuCommandsEditTheClickedCellOnly) {
    for (int x = 69; x <= 71; ++x) paintWallCell(lab->scene.grid, x, 40, 1, 0.55);
    const QPoint cell = pointOf({70, 40});

    const QRegion painted = paintedAfter([&] { rightClick(cell, "Thickness: thick"); });
    EXPECT_TRUE(painted.contains(QPoint(5, 5))) << "a command repaints the window";
    EXPECT_EQ(lab->scene.grid[cellIndex(70, 40)].material, 1);
    EXPECT_EQ(lab->scene.grid[cellIndex(70, 40)].thickness, 1.4);

    rightClick(cell, "Material: Concrete");
    EXPECT_EQ(lab->scene.grid[cellIndex(70, 40)].material, 0);
    EXPECT_EQ(lab->scene.grid[cellIndex(70, 40)].thickness, 1.4);

    rightClick(cell, "Thickness: medium");
    EXPECT_EQ(lab->scene.grid[cellIndex(70, 40)].thickness, 0.55);
    for (int x : {69, 71}) {
        EXPECT_EQ(lab->scene.grid[cellIndex(x, 40)].material, 1) << "the rest of the wall is untouched";
    }

    rightClick(cell, "Delete wall");
    EXPECT_FALSE(isWall(70, 40));
    EXPECT_EQ(lab->scene.grid[cellIndex(70, 40)].material, 0);
    EXPECT_EQ(lab->scene.grid[cellIndex(70, 40)].thickness, 0.55);
    EXPECT_FALSE(rightClick(cell, {}, {}, 200).opened) << "no wall items after deleting the wall";
    EXPECT_EQ(wallCount(), 2);
}

// A Glass diagonal running into a Glass row is one wall; a Concrete wall
// touching it, the Glass cell beyond that and a Glass wall apart are others.
TEST_F(EditingWindow, WholeWallCommandsEditTheConnectedWallOfOneMaterialAsOneStep) {
    auto wallSnapshot = [&] { return std::vector<WallCell>(lab->scene.grid.begin(), lab->scene.grid.end()); };
    auto same = [](const std::vector<WallCell>& a, const std::vector<WallCell>& b) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].isWall != b[i].isWall || a[i].material != b[i].material ||
                a[i].thickness != b[i].thickness) {
                return false;
            }
        }
        return true;
    };
    CellList wall;
    for (int i = 0; i <= 5; ++i) wall.push_back({20 + i, 20 + i});
    for (int x = 26; x <= 30; ++x) wall.push_back({x, 25});
    for (const CellCoord c : wall) paintWallCell(lab->scene.grid, c.x, c.y, kGlass, 0.3);
    paintWallCell(lab->scene.grid, 24, 25, kGlass, 0.9);  // beside the corner, thicker
    wall.push_back({24, 25});
    for (int x = 21; x <= 22; ++x) paintWallCell(lab->scene.grid, x, 20, kConcrete, 0.5);
    paintWallCell(lab->scene.grid, 23, 19, kGlass, 0.3);  // touches the Concrete only
    paintWallCell(lab->scene.grid, 32, 25, kGlass, 0.3);  // one empty cell past the row
    const std::vector<WallCell> before = wallSnapshot();
    UndoHistory& history = varn::testing::MainWindowProbe::undoHistory(*window);

    rightClick(pointOf({22, 22}), "Whole wall material: Wood");
    std::vector<WallCell> expected = before;
    for (const CellCoord c : wall) expected[cellIndex(c.x, c.y)].material = kWood;
    EXPECT_TRUE(same(wallSnapshot(), expected));
    EXPECT_EQ(lab->scene.grid[cellIndex(24, 25)].thickness, 0.9) << "thickness kept";
    EXPECT_EQ(history.undoCount(), 1u);

    window->undo();
    EXPECT_TRUE(same(wallSnapshot(), before));
    window->redo();
    EXPECT_TRUE(same(wallSnapshot(), expected));
    window->undo();

    // From the row's far end, the thickness of the same wall.
    rightClick(pointOf({30, 25}), "Whole wall thickness: thick");
    expected = before;
    for (const CellCoord c : wall) expected[cellIndex(c.x, c.y)].thickness = 1.4;
    EXPECT_TRUE(same(wallSnapshot(), expected));
    window->undo();
    EXPECT_TRUE(same(wallSnapshot(), before));

    // The Concrete wall is a wall of its own.
    rightClick(pointOf({21, 20}), "Whole wall material: Glass");
    expected = before;
    for (int x = 21; x <= 22; ++x) expected[cellIndex(x, 20)].material = kGlass;
    EXPECT_TRUE(same(wallSnapshot(), expected));
}

TEST_F(EditingWindow, MenuEditsSourcesAndTheListener) {
    addSource(lab->scene.sources, 70, 41, 300, 0.2);
    addSource(lab->scene.sources, 71, 40, 700, 0.6);
    lab->scene.sources[1].phase = 0.75;
    lab->scene.sources[1].samplePosition = 99.5;
    placeListener(lab->scene.listener, {69, 39});
    const QPoint cell = pointOf({70, 40});

    slider(kFreqSlider)->setValue(100);
    slider(kAmpSlider)->setValue(0);
    rightClick(cell, "Source: apply slider values");
    EXPECT_EQ(lab->scene.sources[0].frequency, 1600);
    EXPECT_EQ(lab->scene.sources[0].amplitude, 0.05);
    EXPECT_EQ(lab->scene.sources[0].x, 70);
    EXPECT_EQ(lab->scene.sources[1].frequency, 700);

    rightClick(cell, "Delete source");
    ASSERT_EQ(lab->scene.sources.size(), 1u);
    EXPECT_EQ(lab->scene.sources[0].frequency, 700) << "the earlier of the two went";
    EXPECT_EQ(lab->scene.sources[0].phase, 0.75);
    EXPECT_EQ(lab->scene.sources[0].samplePosition, 99.5);

    rightClick(cell, "Delete listener");
    EXPECT_FALSE(lab->scene.listener.present);
    selectTool(3);
    drag({5, 5}, {5, 5});
    EXPECT_TRUE(lab->scene.listener.present);
    EXPECT_EQ(lab->scene.listener.x, 96);
    EXPECT_EQ(lab->scene.listener.y, 58);
}

TEST_F(EditingWindow, DismissingTheMenuChangesNothing) {
    paintWallCell(lab->scene.grid, 70, 40, 1, 0.3);
    addSource(lab->scene.sources, 70, 40, 300, 0.2);
    selectTool(1);  // a click that reached the field would paint
    const QPoint cell = pointOf({70, 40});

    QRegion painted = paintedAfter([&] {
        const MenuVisit visit = rightClick(cell);  // Escape
        EXPECT_TRUE(visit.opened);
    });
    EXPECT_FALSE(painted.contains(QPoint(5, 5)));

    // A click elsewhere in the field closes the menu and does not paint there.
    const QPoint elsewhere = pointOf({150, 100});
    rightClick(cell, {}, [&] {
        auto* menu = QApplication::activePopupWidget();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->mapFromGlobal(window->mapToGlobal(elsewhere)));
    });
    EXPECT_EQ(wallCount(), 1);
    EXPECT_EQ(lab->scene.grid[cellIndex(70, 40)].thickness, 0.3);
    ASSERT_EQ(lab->scene.sources.size(), 1u);
    EXPECT_EQ(lab->scene.sources[0].frequency, 300);
}

TEST_F(EditingWindow, RightClickOutsideTheFieldOpensNoCellMenu) {
    for (QPoint p : {QPoint(100, 500), QPoint(1250, 400), QPoint(700, 800), QPoint(263, 100), QPoint(250, 300)}) {
        EXPECT_FALSE(rightClick(p, {}, {}, 200).opened) << p.x() << "," << p.y();
    }
    // The sidebar's background has a menu of its own.
    EXPECT_EQ(rightClick(QPoint(120, 700)).items, MenuItems{"Hover sound"});
}

TEST_F(EditingWindow, WhileTheMenuIsOpenTheFieldKeepsStepping) {
    loadScene(*session, loadDemoScene);
    int ticks = 0;
    QObject::connect(&varn::testing::MainWindowProbe::tickTimer(*window), &QTimer::timeout, [&] { ++ticks; });
    varn::testing::MainWindowProbe::tickTimer(*window).start();
    std::vector<double> atOpen;
    bool changed = false;
    const CellCoord source{static_cast<int>(lab->scene.sources[0].x), static_cast<int>(lab->scene.sources[0].y)};
    const MenuVisit visit = rightClick(pointOf(source), {}, [&] {
        atOpen = lab->field.current;
        const int ticksAtOpen = ticks;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= ticksAtOpen + 3; }, 2000));
        changed = lab->field.current != atOpen;
    });
    varn::testing::MainWindowProbe::tickTimer(*window).stop();
    EXPECT_TRUE(visit.opened);
    EXPECT_TRUE(changed) << "the field stepped while the menu was open";
}

}  // namespace
}  // namespace varn
