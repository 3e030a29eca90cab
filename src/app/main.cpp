// varn-lab [FILE]: the window program. Start-up and shutdown in a fixed
// order: the scene and its buffers, the window (fonts, controls, Demo scene,
// timer), the scene file named on the command line in place of the Demo, the
// first frame, then the audio thread; on close the audio thread and the hover
// sound's worker are stopped and joined before the window goes.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "app/lab_command_line.hpp"
#include "app/main_window.hpp"
#include "app/session.hpp"
#include "audio/alsa_output_device.hpp"
#include "audio/output_stream.hpp"
#include "varn_version.hpp"

namespace {

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Until the application exists, Qt's one way to report a display it cannot
// open is a fatal message, which aborts with a core dump. Turn that into one
// line and exit code 1. The warnings that lead up to it are held back and
// shown only if start-up goes on.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QtMessageHandler previousHandler = nullptr;
bool startingUp = true;
std::vector<HeldMessage>* heldMessages = nullptr;

// One line on why start-up failed: the display named, when that is the cause.
QString whyNoWindow(const QString& fatal) {
    for (const HeldMessage& m : *heldMessages) {
        if (m.text.contains(QLatin1String("could not connect to display"))) {
            return QStringLiteral("the display \"%1\" could not be opened")
                .arg(qEnvironmentVariable("DISPLAY"));
        }
    }
    return fatal.section(QLatin1Char('\n'), 0, 0).trimmed();
}

void startUpMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (startingUp && type == QtFatalMsg) {
        std::fprintf(stderr, "varn-lab: cannot open a window: %s\n",
                     qPrintable(whyNoWindow(message)));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (startingUp && heldMessages != nullptr) {
        heldMessages->push_back({type, QByteArray(context.category), message});
        return;
    }
    if (previousHandler != nullptr) previousHandler(type, context, message);
}

void replayHeldMessages() {
    startingUp = false;
    for (const HeldMessage& m : *heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        if (previousHandler != nullptr) previousHandler(m.type, context, m.text);
    }
    heldMessages->clear();
}

// Prints `text` on standard output; exit code 0, or 4 when it did not all arrive.
int printAndExit(const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && written ? 0 : 4;
}

// SIGTERM and SIGINT end the program: the handler only writes a byte that
// the event loop reads, and the loop then ends normally. Nobody may be there
// to answer a question (a logout), so the window asks nothing and keeps
// unsaved edits as a recovery file for the next start.
int quitPipe[2] = {-1, -1};
varn::MainWindow* shownWindow = nullptr;
// Read by start-up: a signal taken before the event loop runs must end the
// program as soon as it would start, since quit() then has no loop to end.
bool quitSignalled = false;

extern "C" void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(quitPipe[1], &byte, 1);
}

void quitOnSignals(QApplication& app) {
    if (pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        // Emptied, or the notifier fires again at once, for ever, and the
        // program spins on a core instead of ending.
        char bytes[64];
        while (read(quitPipe[0], bytes, sizeof bytes) > 0) {
        }
        quitSignalled = true;
        if (shownWindow != nullptr) shownWindow->endForLogout(varn::recoveryFilePath());
        // A question or message box still up (at start-up, or the close
        // question) runs a loop of its own that a quit does not end; it is
        // closed unanswered.
        for (int i = 0; i < 16; ++i) {
            QWidget* const modal = QApplication::activeModalWidget();
            if (modal == nullptr) break;
            modal->close();
        }
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // A file size limit (ulimit -f) makes a write fail with EFBIG, which the
    // writers report, instead of killing the program. Set before any thread
    // starts, so the audio thread and Qt's own threads have it too.
    std::signal(SIGXFSZ, SIG_IGN);
    // Read before Qt starts: --help and --version need no display.
    const varn::LabCommandLine command =
        varn::parseLabCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.status) {
        case varn::LabCommandLine::Status::Help:
            return printAndExit(varn::labUsageText());
        case varn::LabCommandLine::Status::Version:
            return printAndExit(varn::versionText("varn-lab"));
        case varn::LabCommandLine::Status::Error:
            std::fprintf(stderr, "varn-lab: %s\n", command.error.c_str());
            return 2;
        case varn::LabCommandLine::Status::Run:
            break;
    }
    if (!envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY") && !envSet("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "varn-lab: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY "
                     "are not set)\n");
        return 1;
    }
    std::vector<HeldMessage> held;
    heldMessages = &held;
    previousHandler = qInstallMessageHandler(startUpMessageHandler);
    QApplication app(argc, argv);
    replayHeldMessages();
    QApplication::setApplicationName(QStringLiteral("varn-lab"));
    QApplication::setApplicationVersion(QString::fromLatin1(varn::kVersion));
    // The installed desktop entry's id, which Wayland compositors match the window to.
    QApplication::setDesktopFileName(QStringLiteral("org.varnlab.acousticlab"));
    varn::applyLabLook();
    const QString startFile =
        command.options.scenePath ? QString::fromLocal8Bit(*command.options.scenePath) : QString();
    quitOnSignals(app);

    varn::Session session;
    varn::prepareSession(session);

    int exitCode = 0;
    {
        varn::MainWindow window(session);
        // Where the user left it last time, or the preferred size on a first run.
        if (!window.restoreRememberedGeometry()) window.fitToScreen();
        window.show();
        shownWindow = &window;
        // A file that is refused says so in a message box, and the Demo stays.
        window.openAtStart(startFile);
        // A scene kept at the last logout is offered back; a file named on
        // the command line comes first, and the kept scene waits for a start without one.
        if (startFile.isEmpty() && !quitSignalled) {
            window.offerRecovery(varn::recoveryFilePath());
        }
        // The first frame, with "Initializing audio...", before any sound.
        QApplication::processEvents();
        // Stopped during the start-up boxes: no sound is started and no
        // loop entered, which quit() could no longer end.
        if (!quitSignalled) {
            window.repaint();
            varn::startAudio(session.audio, std::make_unique<varn::AlsaOutputDevice>(), [](const std::string& why) {
                std::fprintf(stderr, "varn-lab: no sound yet: %s; trying again every second\n", why.c_str());
            });
            exitCode = app.exec();
        }
        shownWindow = nullptr;
        window.rememberGeometry();

        // A stalled sound server must not hold up the close: the audio thread
        // and the hover sound's worker get until the deadline, and one still
        // stuck in the server then is left behind while the process ends
        // without the destructors it may still be using.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        window.hoverSound().requestStop();
        const bool audioStopped = varn::stopAudio(session.audio, deadline);
        if (!window.hoverSound().waitStopped(deadline) || !audioStopped) {
            std::fflush(nullptr);
            std::_Exit(exitCode);
        }
        window.stopTimer();
    }
    return exitCode;
}
