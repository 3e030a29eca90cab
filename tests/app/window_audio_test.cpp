// The window and the audio thread together, as the program runs them: the
// tick, painting, the scene buttons and Mute on the UI thread while the
// stream renders blocks on its own thread (into a fake device the test clocks).

#include <memory>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/controls.hpp"
#include "app/main_window.hpp"
#include "audio/audio_engine.hpp"
#include "audio/output_stream.hpp"
#include "support/qt_test_app.hpp"
#include "../audio/fake_output_device.hpp"
#include "app/session.hpp"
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
    EXPECT_GT(countColour(window.composeFrame(), initialising, kInitialisingColour), 0);

    auto log = std::make_shared<FakeDeviceLog>();
    startAudio(audio, std::make_unique<FakeOutputDevice>(log));
    ASSERT_TRUE(log->waitForCount(FakeOp::Write, 4));

    // The device plays in real time, driven from the UI thread's event loop.
    QTimer playback;
    QObject::connect(&playback, &QTimer::timeout, [&] { log->advance(48000 / 100); });
    playback.start(10);

    QTest::qWait(300);
    QTest::mouseClick(qobject_cast<QPushButton*>(window.control(kOpenButton)), Qt::LeftButton);
    QTest::qWait(150);
    QTest::mouseClick(qobject_cast<QPushButton*>(window.control(kDemoButton)), Qt::LeftButton);
    QTest::qWait(300);
    QTest::mouseClick(qobject_cast<QCheckBox*>(window.control(kMuteBox)), Qt::LeftButton);
    QTest::qWait(150);

    EXPECT_TRUE(audio.audioReady.load());
    EXPECT_TRUE(audio.muted.load());
    const QImage& frame = window.composeFrame();
    EXPECT_EQ(countColour(frame, initialising, kInitialisingColour), 0);
    EXPECT_GT(countColour(frame, muted, kMutedColour), 0);
    // The Demo scene reached the sound: blocks with signal were written.
    int loudBlocks = 0;
    for (const auto& call : log->calls())
        loudBlocks += call.op == FakeOp::Write && call.nonzeroSamples > 1000;
    EXPECT_GT(loudBlocks, 0);

    playback.stop();
    stopAudio(audio);
    EXPECT_FALSE(audio.audioThread.joinable());
    EXPECT_TRUE(log->destroyed());
    const auto calls = log->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].op, FakeOp::Wait);  // ended by the stop
    EXPECT_EQ(calls.back().op, FakeOp::Close);
    window.stopTimer();
}

}  // namespace
}  // namespace varn
