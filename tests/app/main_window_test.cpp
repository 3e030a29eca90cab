// The real main window on Qt's offscreen platform: its controls, keys,
// buttons, mute box and tick.

#include <functional>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controls.hpp"
#include "app/main_window.hpp"
#include "support/main_window_probe.hpp"
#include "audio/audio_engine.hpp"
#include "app/sidebar.hpp"
#include "app/tick.hpp"
#include "support/fake_controls.hpp"
#include "support/field_checks.hpp"
#include "support/paint_recorder.hpp"
#include "support/qt_test_app.hpp"
#include "app/session.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace varn {
namespace {

using testing::atRest;
using testing::PaintRecorder;
using testing::sameBits;
using testing::sameField;

// Gives each test its own session and a shown, active window on it. The session is declared first
// because lab and audio point into it and the window is built on it.
struct WindowFixture : ::testing::Test {
    std::unique_ptr<Session> session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    AudioEngine& audio = session->audio;
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        buildToneTable(lab->tone);
        window = std::make_unique<MainWindow>(*session);
        // Ticks come only when a test asks for them.
        window->stopTimer();
        window->show();
        window->activateWindow();
        // The keyboard tests need real focus, which only an active window has. A failed assertion
        // here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The window goes before the session it was built on.
    void TearDown() override { window.reset(); }

    template <typename T>
    T* control(int id) {
        // Gives null both for an unknown id and for a control of another type, so a wrong T shows
        // up as a null pointer and not as a bad cast.
        return qobject_cast<T*>(window->control(id));
    }
    // Whether the paint covered the whole window but the opaque controls,
    // which paint themselves.
    bool coversWholeWindow(const QRegion& painted) {
        // Starts from what was not painted and takes away each control's rectangle. Anything left
        // over is a gap. The loop needs a control behind every id from the first to the last.
        QRegion rest = QRegion(window->rect()) - painted;
        for (int id = kFirstControlId; id <= kLastControlId; ++id) {
            rest -= window->control(id)->geometry();
        }
        return rest.isEmpty();
    }
    QRegion paintedAfter(const std::function<void()>& action) {
        // Paints still waiting from earlier steps are delivered before the recorder is in place,
        // so that only those caused by the action count.
        QCoreApplication::processEvents();
        PaintRecorder recorder;
        window->installEventFilter(&recorder);
        action();
        // A requested update is painted only when events are processed, so the recorder must stay
        // installed through this call.
        QCoreApplication::processEvents();
        window->removeEventFilter(&recorder);
        return recorder.painted;
    }
};

using Window = WindowFixture;

TEST_F(Window, CaptionClientSizeAndFieldRectangle) {
    EXPECT_EQ(window->windowTitle(),
              QString::fromUtf8("VARN Acoustic Lab \xE2\x80\x94 Wave Tracing Sandbox"));
    // The dash takes three bytes in UTF-8 but counts as one character, which makes 40.
    EXPECT_EQ(window->windowTitle().size(), 40);
    EXPECT_EQ(window->size(), QSize(1264, 821));
    EXPECT_EQ(varn::testing::MainWindowProbe::view(*window).fieldRect, (Rect{264, 16, 1248, 773}));
    EXPECT_EQ(varn::testing::MainWindowProbe::view(*window).statusRect, (Rect{0, 785, 1264, 821}));
    // Too short for the scope's place in the sidebar: the field gives way to it.
    window->resize(1000, 700);
    // The bottom margin stays 48 pixels (821 - 773, then 700 - 652), while the right margin grows
    // from 16 to 252: the field gets narrower as well as lower.
    EXPECT_EQ(varn::testing::MainWindowProbe::view(*window).fieldRect, (Rect{264, 16, 748, 652}));
}

TEST_F(Window, SidebarControlsWithTheirIdsGeometryAndStartStates) {
    struct Expected {
        int id;
        const char* className;
        QString text;
        QRect geometry;  // height 0: the picker's own height
        int position;    // sliders; -1 otherwise
    };
    const Expected controls[] = {
        {kToolPicker, "QComboBox", "Wall rectangle", {14, 92, 220, 0}, -1},
        {kMaterialPicker, "QComboBox", "Wood", {14, 152, 220, 0}, -1},
        {kFreqSlider, "QSlider", "", {14, 212, 220, 24}, 24},
        {kAmpSlider, "QSlider", "", {14, 242, 220, 24}, 52},
        {kThicknessSlider, "QSlider", "", {14, 272, 220, 24}, 18},
        {kExperimentsButton, "QPushButton", "Experiments\u2026", {14, 320, 106, 28}, -1},
        {kBenchButton, "QPushButton", "Bench", {128, 320, 106, 28}, -1},
        {kTemperatureSlider, "QSlider", "", {14, 372, 220, 24}, 54},
        {kHumiditySlider, "QSlider", "", {14, 402, 220, 24}, 70},
        {kBoostSlider, "QSlider", "", {14, 432, 220, 24}, 12},
        {kVolumeSlider, "QSlider", "", {14, 492, 220, 24}, 92},
        {kMuteBox, "QCheckBox", "Mute", {14, 520, 88, 26}, -1},
        {kClearButton, "QPushButton", "Clear", {110, 518, 88, 28}, -1},
        {kOpenButton, "QPushButton", "Open", {14, 556, 56, 26}, -1},
        {kRoomButton, "QPushButton", "Room", {74, 556, 56, 26}, -1},
        {kCorridorButton, "QPushButton", "Corridor", {134, 556, 64, 26}, -1},
        {kDemoButton, "QPushButton", "Demo", {14, 586, 56, 26}, -1},
        {kViewPicker, "QComboBox", "Heat map", {74, 586, 160, 0}, -1},
    };
    // Checked first, so that a control added to the sidebar without a row here fails the test.
    ASSERT_EQ(std::size(controls), kSidebarControls.size());
    for (const Expected& e : controls) {
        SCOPED_TRACE(e.id);
        QWidget* w = window->control(e.id);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->inherits(e.className));
        EXPECT_EQ(w->parentWidget(), window.get());
        // The id must be found three ways: from the window by id, from the widget's property, and
        // back from the widget through the window.
        EXPECT_EQ(w->property("controlId").toInt(), e.id);
        EXPECT_EQ(window->controlId(w), e.id);
        EXPECT_TRUE(window->isProgramControl(w));
        EXPECT_TRUE(w->isVisible());
        // Position and width are compared one by one because a picker's height is left open in the
        // table.
        EXPECT_EQ(w->x(), e.geometry.x());
        EXPECT_EQ(w->y(), e.geometry.y());
        EXPECT_EQ(w->width(), e.geometry.width());
        if (e.geometry.height() != 0) {
            EXPECT_EQ(w->height(), e.geometry.height());
        }
        EXPECT_EQ(w->font(), varn::testing::MainWindowProbe::fonts(*window).labelFont);
        // The name a screen reader gets must be the label from the sidebar's own table.
        EXPECT_EQ(w->accessibleName(), QString::fromUtf8(sidebarControl(ControlId(e.id)).label));
        // Every control a tab stop; only the pickers take the keyboard when clicked.
        EXPECT_EQ(w->focusPolicy(),
                  qobject_cast<QComboBox*>(w) ? Qt::StrongFocus : Qt::TabFocus);
        if (auto* slider = qobject_cast<QSlider*>(w)) {
            EXPECT_EQ(slider->orientation(), Qt::Horizontal);
            EXPECT_EQ(slider->minimum(), 0);
            EXPECT_EQ(slider->maximum(), 100);
            EXPECT_EQ(slider->value(), e.position);
        } else if (auto* picker = qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(picker->currentText(), e.text);
            EXPECT_FALSE(picker->isEditable());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // The check box is a QAbstractButton too, so this branch also proves that the sound
            // starts unmuted.
            EXPECT_EQ(button->text(), e.text);
            EXPECT_FALSE(button->isChecked());
        }
        if (qobject_cast<QCheckBox*>(w)) {
            // The whole text shows.
            EXPECT_LE(w->sizeHint().width(), w->width());
        }
    }
    // An id that belongs to no control gives null.
    EXPECT_EQ(window->control(100), nullptr);
    EXPECT_EQ(window->control(kLastControlId + 1), nullptr);
    // The window itself and a null widget are no program controls, so a caller may ask about
    // whatever has the focus, even nothing.
    EXPECT_FALSE(window->isProgramControl(window.get()));
    EXPECT_FALSE(window->isProgramControl(nullptr));

    // The order counts, since the picker's index chooses the tool: index 3, "Sound source", must
    // give PlaceSource.
    const QStringList tools{"Wall rectangle", "Wall freehand", "Eraser", "Sound source", "Listener",
                            "Wall line", "Move", "Probe", "Line"};
    const QStringList materials{"Concrete", "Glass", "Wood"};
    auto items = [](QComboBox* c) {
        QStringList list;
        for (int i = 0; i < c->count(); ++i) list << c->itemText(i);
        return list;
    };
    EXPECT_EQ(items(control<QComboBox>(kToolPicker)), tools);
    EXPECT_EQ(items(control<QComboBox>(kMaterialPicker)), materials);
}

TEST_F(Window, SlidersAndPickersAreReadThroughTheControlsInterface) {
    const Controls& controls = *window;
    // The position is a percentage of the way from low to high: 24 gives 60 + 0.24 * 1540 = 429.6.
    EXPECT_DOUBLE_EQ(controls.sliderValue(kFreqSlider, 60, 1600), 429.6);
    EXPECT_DOUBLE_EQ(controls.sliderValue(kAmpSlider, 0.05, 1), 0.544);
    EXPECT_DOUBLE_EQ(controls.sliderValue(kThicknessSlider, 0.05, 3), 0.581);
    EXPECT_DOUBLE_EQ(controls.sliderValue(kVolumeSlider, 0, 1), 0.92);
    EXPECT_EQ(controls.pickerSelection(kToolPicker), 0);
    EXPECT_EQ(controls.pickerSelection(kMaterialPicker), 2);
    // Read at the moment of use, never cached.
    control<QSlider>(kFreqSlider)->setValue(100);
    EXPECT_DOUBLE_EQ(controls.sliderValue(kFreqSlider, 60, 1600), 1600);
    control<QComboBox>(kToolPicker)->setCurrentIndex(3);
    EXPECT_EQ(window->currentTool(), ToolKind::PlaceSource);
    // Index -1 means nothing is chosen; the tool then falls back to the first one.
    control<QComboBox>(kToolPicker)->setCurrentIndex(-1);
    EXPECT_EQ(window->currentTool(), ToolKind::WallRectangle);
}

TEST_F(Window, MovementLettersInAFocusedPickerReturnTheKeyboardToTheWindow) {
    auto* picker = control<QComboBox>(kMaterialPicker);
    // Starts on Concrete, so that a 'w' taken by the picker's own search by letter would show as a
    // jump to Wood.
    picker->setCurrentIndex(0);
    for (char letter : {'w', 'W', 'a', 's', 'd'}) {
        // The focus has to be set again for each letter, because the letter before it gave the
        // keyboard back to the window.
        picker->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), picker);
        const double listenerX = lab->scene.listener.x;
        const double listenerY = lab->scene.listener.y;
        QTest::keyClick(picker, letter);
        EXPECT_EQ(picker->currentIndex(), 0) << letter;
        EXPECT_EQ(QApplication::focusWidget(), window.get()) << letter;
        // The swallowed press never reaches the window's own key handler.
        EXPECT_EQ(lab->scene.listener.x, listenerX);
        EXPECT_EQ(lab->scene.listener.y, listenerY);
    }
    picker->setFocus();
    // A letter that moves nothing still belongs to the picker: it finds Glass, and the focus
    // stays.
    QTest::keyClick(picker, 'g');
    EXPECT_EQ(picker->currentText(), QString("Glass"));
    EXPECT_EQ(QApplication::focusWidget(), picker);

    auto* tools = control<QComboBox>(kToolPicker);
    tools->setFocus();
    QTest::keyClick(tools, 'e');
    EXPECT_EQ(tools->currentText(), QString("Eraser"));
    // "Sound source" begins with S, so the unchanged Eraser shows that the picker did not search
    // for it. Shift makes no difference.
    QTest::keyClick(tools, 'S', Qt::ShiftModifier);
    EXPECT_EQ(tools->currentText(), QString("Eraser"));
    EXPECT_EQ(QApplication::focusWidget(), window.get());
}

TEST_F(Window, SceneButtonsLoadTheirScenes) {
    struct Case {
        int id;
        std::size_t sources;
        double firstX, firstFrequency;
        bool listener;
        double listenerX;
    };
    // The rows run in this order on one session. Clear must empty the scene left by Corridor, and
    // Demo must then fill an empty one. Demo shares its first source and listener with Room and
    // differs in having two sources.
    const Case cases[] = {
        {kOpenButton, 1, 48, 440, true, 96},
        {kRoomButton, 1, 38, 330, true, 144},
        {kCorridorButton, 1, 24, 220, true, 153},
        {kClearButton, 0, 0, 0, false, 0},
        {kDemoButton, 2, 38, 330, true, 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QRegion painted = paintedAfter(
            [&] { QTest::mouseClick(control<QPushButton>(c.id), Qt::LeftButton); });
        // Must stop the test on a wrong count, since the lines below index the first source.
        ASSERT_EQ(lab->scene.sources.size(), c.sources);
        if (c.sources > 0) {
            EXPECT_EQ(lab->scene.sources[0].x, c.firstX);
            EXPECT_EQ(lab->scene.sources[0].frequency, c.firstFrequency);
        }
        EXPECT_EQ(lab->scene.listener.present, c.listener);
        if (c.listener) {
            EXPECT_EQ(lab->scene.listener.x, c.listenerX);
        }
        EXPECT_TRUE(coversWholeWindow(painted));
    }
}

TEST_F(Window, MuteIsStoredAtOnce) {
    auto* mute = control<QCheckBox>(kMuteBox);
    ASSERT_FALSE(audio.muted.load());
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(mute->isChecked());
    // No tick runs between the click and this check, so the click itself must set the flag.
    EXPECT_TRUE(audio.muted.load());
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_FALSE(audio.muted.load());
}

TEST_F(Window, ViewPickerSwitchesTheViewAndRestartsTheField) {
    auto* picker = control<QComboBox>(kViewPicker);
    EXPECT_EQ(picker->accessibleName(), QString("View"));
    EXPECT_TRUE(picker->toolTip().contains("pitch"));
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->itemText(1), QString("Visible waves"));
    EXPECT_EQ(picker->itemText(2), QString("Acoustic level"));
    // Brings the field out of rest, without which the restart checked below could not be seen.
    for (int n = 0; n < 5; ++n) window->tick();
    ASSERT_FALSE(atRest(lab->field));

    // The arrow keys choose as a user does; a choice is acted on, a set index is not.
    const QRegion painted = paintedAfter([&] { QTest::keyClick(picker, Qt::Key_Down); });
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(session->view.kind, ViewKind::VisibleWaves);
    EXPECT_TRUE(atRest(lab->field));
    // A QRect made from two points includes both, so the field's open right and bottom edges, 1248
    // and 773, become 1247 and 772.
    EXPECT_TRUE(painted.contains(QRect(QPoint(264, 16), QPoint(1247, 772))));
    // The restarted field must run again under the new view and not merely stay cleared.
    window->tick();
    EXPECT_FALSE(atRest(lab->field));

    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(session->view.kind, ViewKind::HeatMap);
    EXPECT_TRUE(atRest(lab->field));

    // Undo puts the picker back with the view.
    window->undo();
    EXPECT_EQ(session->view.kind, ViewKind::VisibleWaves);
    EXPECT_EQ(picker->currentIndex(), 1);
}

// The window's run against a plain session ticked with the sidebar's start
// values, both from the Demo scene.
struct PauseFixture : WindowFixture {
    std::unique_ptr<Session> plain = std::make_unique<Session>();
    testing::FakeControls sidebar;

    void SetUp() override {
        WindowFixture::SetUp();
        // The plain session has no window to set it up, so the test prepares it and loads the
        // scene itself.
        prepareSession(*plain);
        loadScene(*plain, loadDemoScene);
    }
    void tickPlain(int ticks) {
        // Passes the fake sidebar's values and no held keys, so the plain session advances one
        // full step per call and is never paused.
        for (int n = 0; n < ticks; ++n) onTick(*plain, tickInputsFrom(sidebar, MoveKeys{}));
    }
    void tickWindow(int ticks) {
        for (int n = 0; n < ticks; ++n) window->tick();
    }
    bool matchesPlain() const {
        // Field and picture must both agree, so a tick too many or too few in the window's session
        // shows up here.
        return sameField(lab->field, plain->lab.field) &&
               session->picture.pixels == plain->picture.pixels;
    }
    void press(Qt::Key key) { QTest::keyClick(window.get(), key); }
};

using Pause = PauseFixture;

TEST_F(Pause, SpaceHoldsTheFieldPeriodStepsOneTickAndSpaceRunsOnFromThere) {
    // Both sessions run in step first. From here on the plain one is ticked only where the
    // window's field is expected to advance.
    tickWindow(6);
    tickPlain(6);
    ASSERT_TRUE(matchesPlain());

    press(Qt::Key_Space);
    EXPECT_TRUE(session->clock.paused);
    // A copy, since the field goes on changing in place.
    const PressureField held = lab->field.current;
    tickWindow(10);
    EXPECT_TRUE(sameBits(lab->field.current, held));
    EXPECT_TRUE(matchesPlain());

    press(Qt::Key_Period);
    // The key press only asks for a step; the next tick carries it out.
    tickWindow(1);
    EXPECT_FALSE(sameBits(lab->field.current, held));
    tickPlain(1);
    EXPECT_TRUE(matchesPlain());
    // One press, one tick: the ticks after it hold again.
    tickWindow(5);
    EXPECT_TRUE(matchesPlain());

    press(Qt::Key_Space);
    EXPECT_FALSE(session->clock.paused);
    tickWindow(7);
    // Nothing held back is made up for: the window's field has now advanced 6 + 1 + 7 = 14 times,
    // and so has the plain one, although the window was ticked 29 times.
    tickPlain(7);
    EXPECT_TRUE(matchesPlain());

    // Running, the period key asks for nothing that a later pause would take.
    press(Qt::Key_Period);
    press(Qt::Key_Space);
    tickWindow(3);
    EXPECT_TRUE(matchesPlain());
}

TEST_F(Pause, AHeldSpaceTogglesOnceAndMovementKeysStillMoveTheListener) {
    QTest::keyPress(window.get(), Qt::Key_Space);
    // The last argument marks the event as an auto-repeat, which is what a held key sends.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(window.get(), &repeat);
    QTest::keyRelease(window.get(), Qt::Key_Space);
    // Had the repeat toggled as well, the session would be running again.
    ASSERT_TRUE(session->clock.paused);

    const PressureField held = lab->field.current;
    const double x = lab->scene.listener.x;
    const double y = lab->scene.listener.y;
    press(Qt::Key_A);
    // A click presses and releases with no tick between, so the listener moves exactly one cell.
    EXPECT_EQ(lab->scene.listener.x, x - 1);
    QTest::keyPress(window.get(), Qt::Key_S);
    EXPECT_EQ(lab->scene.listener.y, y + 1);
    window->tick();  // held: once more, and the sound hears it at once
    QTest::keyRelease(window.get(), Qt::Key_S);
    EXPECT_EQ(lab->scene.listener.y, y + 2);
    // The listener's new place is published to the audio side even while the field is paused.
    EXPECT_EQ(audio.publisher.lastPublished().listenerY, y + 2);
    EXPECT_TRUE(sameBits(lab->field.current, held));
}

// The controls never take Space: the boxes and buttons have no focus to take
// it with, and a focused picker hands both keys to the field.
TEST_F(Pause, SpaceAndPeriodNeverReachAControl) {
    auto* box = control<QCheckBox>(kMuteBox);
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->isChecked());
    // The box takes focus by Tab only, so the click leaves the keyboard where Space can reach the
    // window.
    EXPECT_NE(QApplication::focusWidget(), box);
    press(Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(session->clock.paused);

    auto* picker = control<QComboBox>(kMaterialPicker);
    picker->setCurrentIndex(1);
    picker->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), picker);
    QTest::keyClick(picker, Qt::Key_Period);
    // The request is still waiting because no tick has run. It counts only because the Space above
    // paused the session first.
    EXPECT_EQ(session->clock.stepsRequested, 1);
    EXPECT_EQ(QApplication::focusWidget(), window.get());
    // The period handed the focus back to the window, so the picker needs it again for Space.
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Space);
    EXPECT_FALSE(session->clock.paused);
    // Space would normally open a focused picker's list.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), window.get());
}

TEST_F(Window, PickerChangeRepaintsTheWholeWindow) {
    const QRegion painted =
        paintedAfter([&] { control<QComboBox>(kMaterialPicker)->setCurrentIndex(1); });
    // Unlike the view picker, which acts on a user's choice, this one repaints even when code sets
    // the index.
    EXPECT_TRUE(coversWholeWindow(painted));
}

TEST_F(Window, TickRepaintsTheCellsThatChangedAndTheStatusLineEverySixthWhenItReadsOtherwise) {
    // The starting value differs from the 17.8 that the slider stands for, so taking the slider
    // over changes the status text.
    ASSERT_EQ(lab->scene.atmosphere.temperatureC, 18.0);
    const QRect inside(QPoint(264, 16), QPoint(1247, 772));
    const QRect status(QPoint(0, 785), QPoint(1263, 820));
    for (int n = 1; n <= 6; ++n) {
        // A copy of the picture before the tick, to find the changed cells by comparison.
        const PixelBuffer before = session->picture.pixels;
        const QRegion painted = paintedAfter([&] { window->tick(); });
        int changed = 0;
        for (int y = 0; y < kGridHeight; ++y) {
            for (int x = 0; x < kGridWidth; ++x) {
                if (before[cellIndex(x, y)] == session->picture.pixels[cellIndex(x, y)]) continue;
                ++changed;
                const Rect b = varn::testing::MainWindowProbe::view(*window).cellBlock({x, y});
                // The block's right and bottom edges lie outside it, hence the - 1 for QRect's
                // inclusive corner.
                EXPECT_TRUE(painted.contains(QRect(QPoint(b.left, b.top), QPoint(b.right - 1, b.bottom - 1))))
                    << n << ": cell " << x << "," << y;
            }
        }
        // The first picture replaces the black one; a still picture costs no paint.
        if (n == 1) {
            EXPECT_EQ(changed, kCellCount);
        }
        if (changed == 0) {
            // Checked only when no cell changed, as then a paint inside the field would be wasted
            // work.
            EXPECT_FALSE(painted.intersects(inside)) << n;
        }
        // The sixth takes the sliders' temperature, which the status line reads.
        EXPECT_EQ(painted.intersects(status), n == 6) << n;
    }
    // Position 54 gives 17.8 and position 100 gives 50.0, which fits a straight scale from -20:
    // -20 + 0.54 * 70 = 17.8.
    EXPECT_DOUBLE_EQ(lab->scene.atmosphere.temperatureC, 17.8);
    EXPECT_DOUBLE_EQ(lab->scene.atmosphere.humidity, 0.7);
    EXPECT_DOUBLE_EQ(lab->scene.atmosphere.speedBoost, 3.6);
    // The sources have driven the field and the picture shows it.
    int moving = 0;
    // Counts the cells whose pressure is not exactly zero.
    for (double p : lab->field.current) moving += p != 0.0;
    EXPECT_GT(moving, 0);
    // The window starts with the Demo scene, which has two sources.
    EXPECT_EQ(audio.publisher.lastPublished().sources.size(), 2u);
    // The atmosphere sliders are read at every tick.
    control<QSlider>(kTemperatureSlider)->setValue(100);
    window->tick();
    // One tick is enough here, though the status line above was painted only at the sixth.
    EXPECT_DOUBLE_EQ(lab->scene.atmosphere.temperatureC, 50.0);
}

TEST_F(Window, TimerRunsTheTickEvery33Milliseconds) {
    QTimer& timer = varn::testing::MainWindowProbe::tickTimer(*window);
    EXPECT_EQ(timer.interval(), 33);
    EXPECT_EQ(timer.timerType(), Qt::PreciseTimer);
    // The fixture stopped this timer, so the test starts it by hand.
    timer.start();
    // Twelve intervals of 33 ms fit into 400 ms, which leaves room for late ticks on a busy
    // machine.
    QTest::qWait(400);
    // Stopped before the checks, so that no further tick comes while they read.
    timer.stop();
    // Eight or more ticks in 400 ms moved the atmosphere off its start-up values.
    EXPECT_DOUBLE_EQ(lab->scene.atmosphere.speedBoost, 3.6);
    EXPECT_FALSE(audio.publisher.lastPublished().sources.empty());
}

TEST_F(Window, MovementKeysMoveTheListener) {
    ASSERT_EQ(lab->scene.listener.x, 144);
    ASSERT_EQ(lab->scene.listener.y, 58);
    QTest::keyPress(window.get(), Qt::Key_D);
    EXPECT_EQ(lab->scene.listener.x, 145);  // at once, by the key press
    window->tick();
    EXPECT_EQ(lab->scene.listener.x, 146);  // held: once more per tick
    // An auto-repeat moves again and leaves the key held.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, "d", true);
    QApplication::sendEvent(window.get(), &repeat);
    EXPECT_EQ(lab->scene.listener.x, 147);
    EXPECT_TRUE(varn::testing::MainWindowProbe::keyTracker(*window).held().right);
    QTest::keyRelease(window.get(), Qt::Key_D);
    window->tick();
    // The release ends the movement: this tick adds nothing to the 147 reached by press, tick and
    // repeat.
    EXPECT_EQ(lab->scene.listener.x, 147);

    QTest::keyClick(window.get(), Qt::Key_W);
    EXPECT_EQ(lab->scene.listener.y, 57);
    QTest::keyClick(window.get(), 's');
    EXPECT_EQ(lab->scene.listener.y, 58);
    // With Shift held, A still moves the listener.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(lab->scene.listener.x, 146);

    // The arrow keys and letters outside W, A, S and D must leave the listener alone.
    for (Qt::Key other : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Q, Qt::Key_X}) {
        QTest::keyClick(window.get(), other);
    }
    EXPECT_EQ(lab->scene.listener.x, 146);
    EXPECT_EQ(lab->scene.listener.y, 58);
}

TEST_F(Window, HeldKeysAreForgottenWhenTheApplicationLosesTheKeyboard) {
    QTest::keyPress(window.get(), Qt::Key_A);
    QTest::keyPress(window.get(), Qt::Key_S);
    EXPECT_TRUE(varn::testing::MainWindowProbe::keyTracker(*window).held().left);
    EXPECT_TRUE(varn::testing::MainWindowProbe::keyTracker(*window).held().down);
    QEvent deactivate(QEvent::ApplicationDeactivate);
    // Sent to the application and not to the window. The keys are still down at this point: no
    // release has been sent for either.
    QApplication::sendEvent(qApp, &deactivate);
    const MoveKeys held = varn::testing::MainWindowProbe::keyTracker(*window).held();
    EXPECT_FALSE(held.left || held.right || held.up || held.down);
    const double x = lab->scene.listener.x;
    window->tick();
    // A left key still held would have moved the listener to x - 1 in this tick.
    EXPECT_EQ(lab->scene.listener.x, x);
}

TEST_F(Window, PaintShowsTheComposedFrame) {
    // Without a tick the picture would still be the black one it starts with.
    window->tick();
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // No tick comes between the grab and this call, so both show the same state.
    const QImage& composed = varn::testing::MainWindowProbe::composeFrame(*window);
    // The sidebar title and the field view, as composed (the controls cover their own rectangles).
    for (QPoint p : {QPoint(20, 20), QPoint(100, 40), QPoint(600, 300), QPoint(1248, 773),
                     QPoint(30, 800)}) {
        // The mask keeps the three colour bytes and leaves out the top one, which carries no
        // colour in RGB32.
        EXPECT_EQ(shown.pixel(p) & 0xFFFFFFu, composed.pixel(p) & 0xFFFFFFu) << p.x() << "," << p.y();
    }
}

}  // namespace
}  // namespace varn
