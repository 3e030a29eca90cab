// A right press outside the field must not even take SceneLock: another
// thread holds the lock while the window handles the press, and lets go only
// when the press has been handled or, if the handler waits for the lock,
// after a grace period that the test then reports.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <QTest>

#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "audio/audio_engine.hpp"
#include "support/qt_test_app.hpp"
#include "app/session.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace varn {
namespace {

TEST(CellMenuLock, RightPressOutsideTheFieldTakesNoLock) {
    auto session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    buildToneTable(lab->tone);
    MainWindow window(*session);
    window.stopTimer();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    ASSERT_EQ(window.view().fieldRect, (Rect{264, 16, 1248, 773}));

    for (QPoint p : {QPoint(100, 500), QPoint(1250, 400), QPoint(700, 800), QPoint(263, 100)}) {
        std::mutex m;
        std::condition_variable cv;
        bool locked = false;
        bool handled = false;
        bool gaveUp = false;
        std::thread holder([&] {
            std::unique_lock<std::mutex> scene(session->sceneLock);
            std::unique_lock<std::mutex> lk(m);
            locked = true;
            cv.notify_all();
            gaveUp = !cv.wait_for(lk, std::chrono::seconds(3), [&] { return handled; });
        });
        {
            std::unique_lock<std::mutex> lk(m);
            cv.wait(lk, [&] { return locked; });
        }
        QTest::mousePress(&window, Qt::RightButton, {}, p);
        QTest::mouseRelease(&window, Qt::RightButton, {}, p);
        {
            std::lock_guard<std::mutex> lk(m);
            handled = true;
        }
        cv.notify_all();
        holder.join();
        EXPECT_FALSE(gaveUp) << "the handler waited for SceneLock at " << p.x() << "," << p.y();
    }
}

}  // namespace
}  // namespace varn
