// The window and the audio thread together, as the program runs them: the
// tick, painting, the scene buttons and Mute on the UI thread while the
// stream renders blocks on its own thread (into a fake device the test clocks).

#include <algorithm>
#include <memory>
#include <mutex>

#include <QAccessible>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/controls.hpp"
#include "app/main_window.hpp"
#include "support/main_window_probe.hpp"
#include "audio/audio_engine.hpp"
#include "audio/output_stream.hpp"
#include "render/qt_rect.hpp"
#include "render/qt_scope.hpp"
#include "support/qt_test_app.hpp"
#include "../audio/fake_output_device.hpp"
#include "app/session.hpp"
#include "scene/entities.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace varn {
namespace {

using testing::FakeDeviceLog;
using testing::FakeOp;
using testing::FakeOutputDevice;

int countColour(const QImage& image, QRect area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu);
    return n;
}

// The fake device, played in real time from the UI thread's event loop.
struct RealTimeDevice {
    std::shared_ptr<FakeDeviceLog> log = std::make_shared<FakeDeviceLog>();
    QTimer playback;
    // Starts the stream on it; true once its four blocks are queued.
    bool start(AudioEngine& audio) {
        startAudio(audio, std::make_unique<FakeOutputDevice>(log));
        if (!log->waitForCount(FakeOp::Write, 4)) return false;
        QObject::connect(&playback, &QTimer::timeout, [this] { log->advance(48000 / 100); });
        playback.start(10);
        return true;
    }
};

TEST(WindowWithAudio, RunsTicksPaintsAndButtonsWhileTheStreamPlaysThenShutsDownInOrder) {
    auto session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    AudioEngine& audio = session->audio;
    buildToneTable(lab->tone);
    MainWindow window(*session);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QRect initialising(276, 28, 220, 16);
    const QRect muted(1128, 28, 110, 14);
    EXPECT_GT(countColour(varn::testing::MainWindowProbe::composeFrame(window), initialising, kInitialisingColour), 0);

    RealTimeDevice device;
    ASSERT_TRUE(device.start(audio));
    const std::shared_ptr<FakeDeviceLog>& log = device.log;

    QTest::qWait(300);
    QTest::mouseClick(qobject_cast<QPushButton*>(window.control(kOpenButton)), Qt::LeftButton);
    QTest::qWait(150);
    QTest::mouseClick(qobject_cast<QPushButton*>(window.control(kDemoButton)), Qt::LeftButton);
    QTest::qWait(300);
    QTest::mouseClick(qobject_cast<QCheckBox*>(window.control(kMuteBox)), Qt::LeftButton);
    QTest::qWait(150);

    EXPECT_TRUE(audio.audioReady.load());
    EXPECT_TRUE(audio.muted.load());
    const QImage& frame = varn::testing::MainWindowProbe::composeFrame(window);
    EXPECT_EQ(countColour(frame, initialising, kInitialisingColour), 0);
    EXPECT_GT(countColour(frame, muted, kMutedColour), 0);
    // The Demo scene reached the sound: blocks with signal were written.
    int loudBlocks = 0;
    for (const auto& call : log->calls())
        loudBlocks += call.op == FakeOp::Write && call.nonzeroSamples > 1000;
    EXPECT_GT(loudBlocks, 0);

    device.playback.stop();
    stopAudio(audio);
    EXPECT_FALSE(audio.audioThread.joinable());
    EXPECT_TRUE(log->destroyed());
    const auto calls = log->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].op, FakeOp::Wait);  // ended by the stop
    EXPECT_EQ(calls.back().op, FakeOp::Close);
    window.stopTimer();
}

// Pixels of the scope's two traces off their centre rows, and of its level bars.
struct ScopeInk {
    int offCentre = 0;
    int level = 0;
};
ScopeInk scopeInk(const QImage& frame) {
    ScopeInk ink;
    for (int channel = 0; channel < 2; ++channel) {
        const QRect box(kScopeTraceLeft, scopeTraceTop(channel), kScopeTraceWidth, kScopeTraceHeight);
        ink.offCentre += countColour(frame, box, kListenerColour) - kScopeTraceWidth;
        const QRect bar(kScopeTraceLeft, scopeLevelTop(channel), kScopeTraceWidth, kScopeLevelHeight);
        ink.level += countColour(frame, bar, kMeterColour) + countColour(frame, bar, kMeterLoudColour);
    }
    return ink;
}

TEST(WindowWithAudio, ScopeMovesWithTheSoundAndLiesFlatWhenMuted) {
    auto session = std::make_unique<Session>();
    AudioEngine& audio = session->audio;
    buildToneTable(session->lab.tone);
    MainWindow window(*session);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window.scopeAccessible());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Listener scope"));
    EXPECT_TRUE(accessible->text(QAccessible::Description).contains(u"No audio device"));
    // The stand-in leaves the pointer to the window beneath it.
    EXPECT_EQ(window.childAt(toQRect(kScopeArea).center()), nullptr);

    RealTimeDevice device;
    ASSERT_TRUE(device.start(audio));

    // A full-amplitude source two cells beside the Demo scene's listener: the
    // traces swing from one frame to the next, as each tick brings a newer block.
    {
        const Listener& listener = session->lab.scene.listener;
        addSource(session->lab.scene.sources, listener.x + 2, listener.y, 440, 1.0);
    }
    QTest::qWait(400);
    const QImage first = varn::testing::MainWindowProbe::composeFrame(window).copy(toQRect(kScopeArea));
    const ScopeInk playing = scopeInk(varn::testing::MainWindowProbe::composeFrame(window));
    EXPECT_GT(playing.offCentre, 1000);
    EXPECT_GT(playing.level, 0);
    QTest::qWait(200);
    EXPECT_NE(varn::testing::MainWindowProbe::composeFrame(window).copy(toQRect(kScopeArea)), first);
    EXPECT_FALSE(accessible->text(QAccessible::Description).contains(u"flat"));

    QTest::mouseClick(qobject_cast<QCheckBox*>(window.control(kMuteBox)), Qt::LeftButton);
    QTest::qWait(200);
    const ScopeInk muted = scopeInk(varn::testing::MainWindowProbe::composeFrame(window));
    EXPECT_EQ(muted.offCentre, 0);
    EXPECT_EQ(muted.level, 0);
    EXPECT_GT(countColour(varn::testing::MainWindowProbe::composeFrame(window), QRect(kScopeArea.left + 120, kScopeArea.top, 100, 16),
                          kMutedColour), 0);
    EXPECT_TRUE(accessible->text(QAccessible::Description).contains(u"muted"));
    // And what the device was given since is silence too.
    const ScopeBlock& heard = audio.scope.latest();
    EXPECT_TRUE(std::all_of(heard.samples.begin(), heard.samples.end(), [](std::int16_t s) { return s == 0; }));

    device.playback.stop();
    window.stopTimer();
    EXPECT_TRUE(stopAudio(audio));
}

}  // namespace
}  // namespace varn
