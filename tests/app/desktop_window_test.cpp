// The window as a desktop user meets it: slider tooltips, what a screen
// reader reads, the keyboard alone, the smallest size and the icon.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHelpEvent>
#include <QPainter>
#include <QSlider>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "support/main_window_probe.hpp"
#include "app/session.hpp"
#include "app/sidebar.hpp"
#include "audio/audio_engine.hpp"
#include "audio/scope_handover.hpp"
#include "render/qt_field_view.hpp"
#include "render/qt_frame.hpp"
#include "render/qt_palette.hpp"
#include "render/qt_rect.hpp"
#include "render/qt_scope.hpp"
#include "render/status_text.hpp"
#include "sim/tone_table.hpp"
#include "support/paint_recorder.hpp"
#include "support/qt_test_app.hpp"

namespace varn {
namespace {

struct DesktopWindow : ::testing::Test {
    std::unique_ptr<Session> session = std::make_unique<Session>();
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        buildToneTable(session->lab.tone);
        window = std::make_unique<MainWindow>(*session);
        window->stopTimer();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        QToolTip::hideText();
        window.reset();
    }
    QSlider* slider(ControlId id) { return qobject_cast<QSlider*>(window->control(id)); }
    static QString accessible(QObject* object, QAccessible::Text which) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
        return face != nullptr ? face->text(which) : QStringLiteral("<none>");
    }
};

TEST_F(DesktopWindow, SlidersTellTheirNameValueAndUnit) {
    struct Case {
        ControlId id;
        const char* atStart;
    };
    const Case cases[] = {
        {kFreqSlider, "Frequency 430 Hz"},     {kAmpSlider, "Amplitude 0.54"},
        {kThicknessSlider, "Wall thickness 0.58"}, {kTemperatureSlider, "Temperature 17.8 \u00B0C"},
        {kHumiditySlider, "Humidity 70 %"},    {kBoostSlider, "Speed boost 3.6"},
        {kVolumeSlider, "Volume 92 %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atStart);
        QSlider* s = slider(c.id);
        ASSERT_NE(s, nullptr);
        const QString text = QString::fromUtf8(c.atStart);
        EXPECT_EQ(accessible(s, QAccessible::Name), QString::fromUtf8(sidebarControl(c.id).label));
        EXPECT_EQ(accessible(s, QAccessible::Description), text);
        EXPECT_TRUE(s->toolTip().startsWith(text + QLatin1Char('\n'))) << s->toolTip().toStdString();
    }
    // Both ends of a range, and a negative value.
    slider(kTemperatureSlider)->setValue(0);
    EXPECT_EQ(accessible(slider(kTemperatureSlider), QAccessible::Description),
              QString::fromUtf8("Temperature -20.0 \u00B0C"));
    slider(kHumiditySlider)->setValue(100);
    EXPECT_EQ(accessible(slider(kHumiditySlider), QAccessible::Description), QStringLiteral("Humidity 100 %"));
}

TEST_F(DesktopWindow, TooltipFollowsADragWithoutTouchingTheHover) {
    QSlider* s = slider(kFreqSlider);
    // A tooltip request on a control is not a move onto it.
    const int hoveredBefore = varn::testing::MainWindowProbe::interaction(*window).hoveredControl;
    const int soundsBefore = window->hoverSound().requests();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), s->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(s, &help);
    EXPECT_EQ(varn::testing::MainWindowProbe::interaction(*window).hoveredControl, hoveredBefore);
    EXPECT_EQ(window->hoverSound().requests(), soundsBefore);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Frequency 430 Hz")));

    // Dragging the handle: the tooltip shows the value it passes, live.
    s->setSliderDown(true);
    s->setValue(100);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Frequency 1600 Hz")))
        << QToolTip::text().toStdString();
    s->setValue(0);
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Frequency 60 Hz")));
    s->setSliderDown(false);
}

TEST_F(DesktopWindow, EveryControlAndTheFieldHaveANameAndADescription) {
    for (const SidebarControl& row : kSidebarControls) {
        SCOPED_TRACE(row.objectName);
        QWidget* w = window->control(row.id);
        const QString label = QString::fromUtf8(row.label);
        if (row.kind == ControlKind::Picker) {
            // Read as its current item, described by what it picks.
            EXPECT_EQ(accessible(w, QAccessible::Name), QString::fromUtf8(row.items[row.start]));
            EXPECT_TRUE(accessible(w, QAccessible::Description).startsWith(label + QStringLiteral(": ")));
        } else {
            EXPECT_EQ(accessible(w, QAccessible::Name), label);
            EXPECT_FALSE(accessible(w, QAccessible::Description).isEmpty());
        }
    }
    QWidget* field = window->fieldAccessible();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->geometry().topLeft(), QPoint(264, 16));
    EXPECT_EQ(accessible(field, QAccessible::Name), QStringLiteral("Field"));
    const auto status = [&] {
        return QString::fromStdString(
            statusText(statusValues(session->lab.scene, session->audio.peakLevel.load())));
    };
    EXPECT_EQ(accessible(field, QAccessible::Description), status());
    EXPECT_TRUE(status().startsWith(QStringLiteral("Sources: 2")));
    // The description follows the status line: a cleared field after the ticks
    // that repaint the status line.
    qobject_cast<QAbstractButton*>(window->control(kClearButton))->click();
    for (int i = 0; i < 6; ++i) window->tick();
    EXPECT_TRUE(accessible(field, QAccessible::Description).startsWith(QStringLiteral("Sources: 0")));
    // Screen readers find it, but the pointer and the field's tools go through it.
    EXPECT_TRUE(field->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(window->childAt(QPoint(600, 300)), nullptr);
}

TEST_F(DesktopWindow, TabReachesEveryControlInTableOrderAndTheKeysStillAct) {
    window->setFocus();
    for (const SidebarControl& row : kSidebarControls) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), window->control(row.id)) << row.objectName;
    }

    // A focused slider is set with the arrow keys ...
    QSlider* freq = slider(kFreqSlider);
    freq->setFocus();
    QTest::keyClick(freq, Qt::Key_Right);
    EXPECT_EQ(freq->value(), 25);
    // ... and hands A/D/W/S to the listener, keeping the focus.
    Scene& scene = session->lab.scene;
    const double x = scene.listener.x;
    const double y = scene.listener.y;
    QTest::keyClick(freq, 'd');
    QTest::keyClick(freq, Qt::Key_W);
    EXPECT_EQ(scene.listener.x, x + 1);
    EXPECT_EQ(scene.listener.y, y - 1);
    EXPECT_EQ(freq->value(), 25);
    EXPECT_EQ(QApplication::focusWidget(), freq);

    // Space pauses whatever has the focus; a focused button is pressed with Enter.
    auto* clear = qobject_cast<QAbstractButton*>(window->control(kClearButton));
    clear->setFocus();
    ASSERT_FALSE(session->clock.paused);
    QTest::keyClick(clear, Qt::Key_Space);
    EXPECT_TRUE(session->clock.paused);
    EXPECT_EQ(scene.sources.size(), 2u);
    QTest::keyClick(clear, Qt::Key_Return);
    EXPECT_TRUE(scene.sources.empty());
    auto* mute = qobject_cast<QAbstractButton*>(window->control(kMuteBox));
    mute->setFocus();
    QTest::keyClick(mute, Qt::Key_Enter);
    EXPECT_TRUE(session->audio.muted.load());

    // A click still leaves the keyboard with the window.
    window->setFocus();
    QTest::mouseClick(window->control(kDemoButton), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), window.get());
}

TEST_F(DesktopWindow, AtItsSmallestNoControlCoversAnotherTheStatusLineOrItsText) {
    const QSize least = window->minimumSize();
    // The old 800 x 600 put the scene buttons over the status line.
    EXPECT_GT(least.height(), 600);
    window->resize(1, 1);
    EXPECT_EQ(window->size(), least);
    const int statusTop = varn::testing::MainWindowProbe::view(*window).statusRect.top;
    EXPECT_EQ(statusTop, least.height() - 36);
    for (const SidebarControl& row : kSidebarControls) {
        // With the hover band's 3 pixels.
        EXPECT_LT(window->control(row.id)->geometry().bottom() + 3, statusTop) << row.objectName;
    }
    EXPECT_LE(sidebarTextsBottom(varn::testing::MainWindowProbe::fonts(*window)), statusTop);
    // The widest status line the window plans for ends left of the meter.
    StatusValues widest;
    widest.sourceCount = 999;
    widest.temperatureC = -20.0;
    widest.peakLevel = 1.0;
    const int textRight = 14 + QFontMetrics(varn::testing::MainWindowProbe::fonts(*window).smallFont)
                                   .horizontalAdvance(QString::fromStdString(statusText(widest)));
    EXPECT_LT(textRight, least.width() - 136);
    EXPECT_GT(varn::testing::MainWindowProbe::view(*window).effectiveWidth(), 1);
}

// At the usual size, on a 1366 x 768 laptop under a panel and at the
// smallest, the screen reader's stand-in covers the scope, the scope stands
// clear of every control and of the field, and the frame draws it there
// (flat, and saying why: no sound device is open).
TEST_F(DesktopWindow, TheScopeAndItsStandInFollowTheWindowDownToItsSmallest) {
    const QSize least = window->minimumSize();
    for (const QSize size : {QSize(1264, 821), QSize(1264, 699), QSize(1, 1)}) {
        window->resize(size);
        const QSize client = window->size();
        SCOPED_TRACE(std::to_string(client.width()) + "x" + std::to_string(client.height()));
        EXPECT_EQ(client, size.width() == 1 ? least : size);
        const ViewGeometry& view = varn::testing::MainWindowProbe::view(*window);
        ASSERT_TRUE(view.scopeRect.has_value());
        const Rect area = *view.scopeRect;
        const QRect box = toQRect(area);
        EXPECT_EQ(area == kScopeArea, client.height() >= 821);
        EXPECT_EQ(window->scopeAccessible()->geometry(), box);
        EXPECT_TRUE(window->scopeAccessible()->isVisible());
        EXPECT_TRUE(QRect(0, 0, client.width(), view.statusRect.top).contains(box));
        for (const SidebarControl& row : kSidebarControls) {
            const QRect band = window->control(row.id)->geometry().adjusted(-3, -3, 3, 3);
            EXPECT_FALSE(band.intersects(box)) << row.objectName;
        }
        EXPECT_FALSE(fieldViewBounds(view).intersects(box));

        const QImage& frame = varn::testing::MainWindowProbe::composeFrame(*window);
        const qreal dpr = frame.devicePixelRatio();
        const auto at = [&](int x, int y) {
            return frame.pixel(static_cast<int>((x + 0.5) * dpr), static_cast<int>((y + 0.5) * dpr)) & 0xFFFFFFu;
        };
        for (int channel = 0; channel < 2; ++channel) {
            for (int column = 0; column < kScopeTraceWidth; ++column) {
                ASSERT_EQ(at(scopeTraceLeft(area) + column, scopeCentreRow(channel, area)), kListenerColour & 0xFFFFFFu)
                    << channel << " " << column;
            }
        }
        int word = 0;
        for (int y = area.top; y < area.top + 16; ++y)
            for (int x = area.left + 120; x < area.right; ++x) word += at(x, y) == (kMutedColour & 0xFFFFFFu);
        EXPECT_GT(word, 0);
    }
}

// Run again with QT_SCALE_FACTOR=2 (its own CTest entry): the frame then has
// twice the device pixels and the title's glyphs use them.
TEST_F(DesktopWindow, FrameIsComposedAtTheWindowsPixelRatio) {
    const qreal dpr = window->devicePixelRatioF();
    const QImage& frame = varn::testing::MainWindowProbe::composeFrame(*window);
    EXPECT_EQ(frame.devicePixelRatio(), dpr);
    EXPECT_EQ(frame.deviceIndependentSize(), QSizeF(window->size()));
    EXPECT_EQ(frame.size(), window->size() * dpr);
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("2")) {
        ASSERT_EQ(dpr, 2.0);
        int mixedBlocks = 0;
        for (int y = 24; y < 68; y += 2)
            for (int x = 28; x < 400; x += 2) {
                const QRgb p = frame.pixel(x, y);
                mixedBlocks += p != frame.pixel(x + 1, y) || p != frame.pixel(x, y + 1) ||
                               p != frame.pixel(x + 1, y + 1);
            }
        EXPECT_GT(mixedBlocks, 20);
    }
}

// On screen, with the controls over the frame: every group label shows in
// full, none hidden under a control.
TEST_F(DesktopWindow, GroupLabelsAreNotCoveredByControls) {
    const QImage shot = window->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    struct Label {
        const char* text;
        QRect area;  // logical pixels: the label's cell row, the panel's width
    };
    const Label labels[] = {
        {"Source", {14, 192, 220, 16}},
        {"Freq / Amp / Thick", {14, 300, 220, 16}},
        {"Scenes", {14, 614, 220, 16}},
    };
    for (const Label& label : labels) {
        QImage alone(label.area.size() * dpr, QImage::Format_RGB32);
        alone.setDevicePixelRatio(dpr);
        alone.fill(QColor(kPanelColour));
        QPainter painter(&alone);
        drawTextAt(painter, 0, 0, varn::testing::MainWindowProbe::fonts(*window).labelFont, kGroupLabelColour,
                   QString::fromUtf8(label.text));
        painter.end();
        int ink = 0;
        for (int y = 0; y < alone.height(); ++y)
            for (int x = 0; x < alone.width(); ++x) {
                const QRgb want = alone.pixel(x, y);
                if ((want & 0xFFFFFFu) == (kPanelColour & 0xFFFFFFu)) continue;
                ++ink;
                const QPoint at(static_cast<int>(label.area.x() * dpr) + x,
                                static_cast<int>(label.area.y() * dpr) + y);
                ASSERT_EQ(shot.pixel(at) & 0xFFFFFFu, want & 0xFFFFFFu) << label.text << " " << x << "," << y;
            }
        EXPECT_GT(ink, 20) << label.text;
    }
}

// Run again with QT_SCALE_FACTOR=2. The window repaints only where its frame
// changed: after each change, every pixel that changed was painted to the
// screen, and the frame is the whole frame painted afresh.
TEST_F(DesktopWindow, ScreenFollowsEveryChangeOfTheFrame) {
    const qreal dpr = window->devicePixelRatioF();
    QCoreApplication::processEvents();
    QImage shown = varn::testing::MainWindowProbe::composeFrame(*window).copy();
    const auto check = [&](const char* what, const std::function<void()>& action) {
        SCOPED_TRACE(what);
        testing::PaintRecorder recorder;
        window->installEventFilter(&recorder);
        action();
        // A repaint asked for inside a paint comes a few events later.
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
        window->removeEventFilter(&recorder);
        const QImage now = varn::testing::MainWindowProbe::composeFrame(*window).copy();
        if (now.size() == shown.size()) {
            // Under the controls the frame is never shown: they paint themselves.
            QRegion painted = devicePixels(recorder.painted, dpr);
            for (const SidebarControl& row : kSidebarControls)
                painted += devicePixels(window->control(row.id)->geometry(), dpr);
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x)
                    if (now.pixel(x, y) != shown.pixel(x, y)) {
                        ASSERT_TRUE(painted.contains(QPoint(x, y))) << x << "," << y;
                    }
        }
        QImage whole(now.size(), QImage::Format_RGB32);
        whole.setDevicePixelRatio(dpr);
        {
            const FrameContext context = varn::testing::MainWindowProbe::frameContext(*window);
            paintFrame(whole, varn::testing::MainWindowProbe::frameInputs(*window, context));
        }
        ASSERT_EQ(now, whole);
        shown = now;
    };
    const auto ticks = [&](int n) {
        return [this, n] {
            for (int i = 0; i < n; ++i) window->tick();
        };
    };
    const QPoint inField = window->mapTo(window.get(), QPoint(500, 300));

    check("the first ticks", ticks(3));
    check("visible waves: every tick a new picture",
          [&] { QTest::keyClick(window->control(kViewPicker), Qt::Key_Down); });
    check("ticks of waves", ticks(8));
    check("a slider moved", [&] { slider(kFreqSlider)->setValue(70); });
    // The scope's samples change between ticks; the paint the slider asks for
    // finds them and asks for the scope too.
    check("new samples while a slider moves", [&] {
        session->audio.audioReady = true;
        std::int16_t block[2 * 1024];
        for (int i = 0; i < 2 * 1024; ++i) block[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
        session->audio.scope.publish(block, 1024);
        slider(kFreqSlider)->setValue(20);
    });
    check("a control hovered", [&] {
        QTest::mouseMove(window->control(kAmpSlider), QPoint(5, 5));
        window->tick();
    });
    check("back over the field", [&] {
        QTest::mouseMove(window.get(), inField);
        window->tick();
    });
    check("a rectangle dragged", [&] {
        QTest::mousePress(window.get(), Qt::LeftButton, {}, inField);
        QTest::mouseMove(window.get(), inField + QPoint(120, 90));
        window->tick();
    });
    check("released", [&] {
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, inField + QPoint(120, 90));
        window->tick();
    });
    check("the wall tooltip, past the view's edges", [&] {
        {
            HoverState& hover = varn::testing::MainWindowProbe::interaction(*window).hover;
            hover.tooltipVisible = true;
            hover.pointerX = 1100;
            hover.pointerY = 760;
        }
        window->tick();
    });
    check("paused", [&] { QTest::keyClick(window.get(), Qt::Key_Space); });
    check("muted", [&] { QTest::mouseClick(window->control(kMuteBox), Qt::LeftButton); });
    check("the listener walks", [&] { QTest::keyClick(window.get(), Qt::Key_A); });
    check("cleared, the status line after six ticks", [&] {
        QTest::mouseClick(window->control(kClearButton), Qt::LeftButton);
        for (int i = 0; i < 6; ++i) window->tick();
    });
    check("resized", [&] { window->resize(1100, 800); });
    check("ticks in the new size", ticks(2));
}

TEST_F(DesktopWindow, IconComesFromTheBuiltInSvg) {
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/varn-lab.svg")));
    QFile svg(QStringLiteral(":/icons/varn-lab.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
    EXPECT_FALSE(window->windowIcon().isNull());
}

}  // namespace
}  // namespace varn
