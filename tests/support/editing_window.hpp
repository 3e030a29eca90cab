#pragma once
// The window on Qt's offscreen platform, shown and active with its timer
// stopped, and real pointer events on it: the editing and bench tests' fixture.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "app/session.hpp"
#include "scene/presets.hpp"
#include "sim/tone_table.hpp"
#include "support/main_window_probe.hpp"
#include "support/paint_recorder.hpp"

namespace varn::testing {



// What a menu showed: its item texts in order, "---" for a separator.
using MenuItems = std::vector<std::string>;

struct MenuVisit {
    bool opened = false;
    MenuItems items;
};

class EditingWindow : public ::testing::Test {
public:
    void SetUp() override {
        buildToneTable(lab->tone);
        window = std::make_unique<MainWindow>(*session);
        window->stopTimer();  // ticks only where a test asks for them
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        loadScene(*session, clearScene);
    }
    void TearDown() override { window.reset(); }

    QPoint pointOf(CellCoord cell) const {
        const Rect r = varn::testing::MainWindowProbe::view(*window).cellBlock(cell);
        return {(r.left + r.right - 1) / 2, (r.top + r.bottom - 1) / 2};
    }
    void press(QPoint p, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(window.get(), button, {}, p);
    }
    void move(QPoint p) { QTest::mouseMove(window.get(), p); }
    void release(QPoint p) { QTest::mouseRelease(window.get(), Qt::LeftButton, {}, p); }
    void drag(CellCoord from, CellCoord to) {
        press(pointOf(from));
        move(pointOf(to));
        release(pointOf(to));
    }
    void selectTool(int index) { picker(kToolPicker)->setCurrentIndex(index); }
    QComboBox* picker(int id) { return qobject_cast<QComboBox*>(window->control(id)); }
    QSlider* slider(int id) { return qobject_cast<QSlider*>(window->control(id)); }
    bool isWall(int x, int y) const { return lab->scene.grid[cellIndex(x, y)].isWall; }
    int wallCount() const {
        int n = 0;
        for (const WallCell& c : lab->scene.grid) n += c.isWall;
        return n;
    }
    bool dragIdle() {
        const DragState& d = varn::testing::MainWindowProbe::interaction(*window).drag;
        return !d.buttonDown && !d.startedInField;
    }

    // Right-presses at `p` and, while the menu is open, records it and then
    // either clicks the item labelled `choose` or, when `choose` is empty,
    // closes it with Escape. `whileOpen` runs with the menu up. A menu that
    // has not shown after `patienceMs` is taken as none.
    MenuVisit rightClick(QPoint p, const std::string& choose = {},
                         const std::function<void()>& whileOpen = {}, int patienceMs = 1000) {
        MenuVisit visit;
        int polls = 0;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                if (++polls * 10 > patienceMs) poll.stop();
                return;
            }
            poll.stop();
            visit.opened = true;
            QAction* target = nullptr;
            for (QAction* a : menu->actions()) {
                const std::string text = a->isSeparator() ? "---" : a->text().toStdString();
                visit.items.push_back(text);
                if (!choose.empty() && text == choose) target = a;
            }
            if (whileOpen) whileOpen();
            if (target != nullptr) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(target).center());
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        });
        poll.start();
        press(p, Qt::RightButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !poll.isActive(); }, patienceMs + 1000));
        QTest::mouseRelease(window.get(), Qt::RightButton, {}, p);
        return visit;
    }

    // Paints that `action` causes. A focusable widget repaints itself whole
    // when the menu takes the focus and gives it back; that says nothing
    // about the window's own repaint requests, so the window stops taking
    // the focus meanwhile.
    QRegion paintedAfter(const std::function<void()>& action) {
        const Qt::FocusPolicy focus = window->focusPolicy();
        window->setFocusPolicy(Qt::NoFocus);
        QCoreApplication::processEvents();
        PaintRecorder recorder;
        window->installEventFilter(&recorder);
        action();
        QCoreApplication::processEvents();
        window->removeEventFilter(&recorder);
        window->setFocusPolicy(focus);
        return recorder.painted;
    }

    std::unique_ptr<Session> session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    AudioEngine& audio = session->audio;
    std::unique_ptr<MainWindow> window;
};

}  // namespace varn::testing
