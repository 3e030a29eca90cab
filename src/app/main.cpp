// varn-lab: the window program. Start-up and shutdown in a fixed order: the
// scene and its buffers, the window (fonts, controls, Demo scene, timer), the
// first frame, then the audio thread; on close the audio thread is stopped
// and joined before the window goes.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>

#include "app/main_window.hpp"
#include "audio/alsa_output_device.hpp"
#include "audio/audio_engine.hpp"
#include "audio/output_stream.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace {

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Until the application exists, Qt's one way to report a display it cannot
// open is a fatal message, which aborts with a core dump. Turn that into one
// line and exit code 1; pass every other message on, quietly during start-up.
QtMessageHandler previousHandler = nullptr;
bool startingUp = true;

void startUpMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (startingUp && type == QtFatalMsg) {
        std::fprintf(stderr, "varn-lab: cannot open a window: no display could be opened\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    // Qt's own lines about a failing platform plugin precede the fatal one;
    // only the single line above should be seen.
    if (startingUp && type == QtWarningMsg && context.category != nullptr &&
        QByteArray(context.category).startsWith("qt.qpa")) {
        return;
    }
    if (previousHandler != nullptr) previousHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    if (!envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY") && !envSet("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "varn-lab: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY "
                     "are not set)\n");
        return 1;
    }
    previousHandler = qInstallMessageHandler(startUpMessageHandler);
    QApplication app(argc, argv);
    startingUp = false;
    QApplication::setApplicationName(QStringLiteral("varn-lab"));
    QApplication::setDesktopFileName(QStringLiteral("varn-lab"));

    varn::Lab lab;
    varn::AudioEngine audio;
    varn::fillEmpty(lab.grid);
    varn::resetBuffers(lab.field, lab.pixels);
    varn::buildToneTable(lab.tone);

    int exitCode = 0;
    {
        varn::MainWindow window(lab, audio);
        window.show();
        // The first frame, with "Initializing audio...", before any sound.
        QApplication::processEvents();
        window.repaint();

        varn::startAudio(audio, std::make_unique<varn::AlsaOutputDevice>());
        exitCode = app.exec();

        varn::stopAudio(audio);
        window.stopTimer();
    }
    return exitCode;
}
