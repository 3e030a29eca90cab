// The window in the acoustic view for a while, on the real display and sound
// server, as a person would leave it running: how regular its ticks are and
// whether the sound ever found its queue empty. A measurement, not a test.
//
//   acoustic_window_run [SECONDS]   (default 60; needs a display and a sound server)
//
// Prints the ticks, the longest gap between two of them, the ticks later than
// 50 ms after the one before (missed), the frames the audio thread had to
// play as silence after the first second, and the solver's share of a core.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include "app/main_window.hpp"
#include "app/session.hpp"
#include "audio/alsa_output_device.hpp"
#include "audio/output_stream.hpp"
#include "support/main_window_probe.hpp"

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    QApplication app(argc, argv);
    varn::Session session;
    varn::prepareSession(session);
    varn::MainWindow window(session);
    window.fitToScreen();
    window.show();
    varn::startAudio(session.audio, std::make_unique<varn::AlsaOutputDevice>(), [](const std::string& why) {
        std::fprintf(stderr, "no sound yet: %s\n", why.c_str());
    });
    auto* picker = qobject_cast<QComboBox*>(window.control(varn::kViewPicker));
    picker->setCurrentIndex(static_cast<int>(varn::ViewKind::AcousticLevel));
    emit picker->activated(picker->currentIndex());

    using Clock = std::chrono::steady_clock;
    Clock::time_point last{};
    double longestMs = 0.0;
    long ticks = 0;
    long missed = 0;
    long long underrunsAfterStart = -1;
    const Clock::time_point start = Clock::now();
    const double cpuAtStart = threadCpuSeconds();
    QObject::connect(&varn::testing::MainWindowProbe::tickTimer(window), &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        if (ticks > 0) {
            const double ms = std::chrono::duration<double, std::milli>(now - last).count();
            longestMs = std::max(longestMs, ms);
            missed += ms > 50.0;
        }
        last = now;
        ticks += 1;
        if (underrunsAfterStart < 0 && now - start > std::chrono::seconds(1))
            underrunsAfterStart = session.audio.fieldUnderruns.load();
    });
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
    app.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = threadCpuSeconds() - cpuAtStart;
    std::printf("%.0f s: %ld ticks, longest gap %.1f ms, %ld missed (> 50 ms), %lld frames of silence "
                "after the first second, the process used %.2f of a core, sound %s\n",
                wall, ticks, longestMs, missed,
                session.audio.fieldUnderruns.load() - std::max(0LL, underrunsAfterStart), cpu / wall,
                session.audio.audioReady.load() ? "playing" : "never started");
    window.hoverSound().requestStop();
    varn::stopAudio(session.audio);
    return 0;
}
