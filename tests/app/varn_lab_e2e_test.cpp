// The installed varn-lab program, run as a person runs it: on an X server
// (Xvfb in CI) with a PulseAudio server behind ALSA's "default" device. Its
// sound is recorded from a null sink of its own, its window read back from
// the X server, and it is closed the way a window manager closes it.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

class CoreApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "varn-e2e";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QCoreApplication> app_;
};

const auto* const coreEnvironment =
    ::testing::AddGlobalTestEnvironment(new CoreApplicationEnvironment);

// Runs a command to its end and returns its standard output.
QByteArray run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) p.kill();
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

bool haveDisplayAndSoundServer() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    int code = -1;
    run("pactl", {"info"}, &code);
    return code == 0;
}

// The program installed into a fresh prefix, as `cmake --install` lays it out.
struct Installation {
    QTemporaryDir prefix;
    QString binary() const { return prefix.filePath("bin/varn-lab"); }
    bool install() {
        int code = -1;
        run("cmake", {"--install", VARN_BUILD_DIR, "--component", "varn-lab", "--prefix",
                      prefix.path()},
            &code);
        return code == 0 && QFile::exists(binary());
    }
};

// A null sink that only the program under test plays into.
struct PrivateSink {
    QString name = QString("varn_e2e_%1").arg(QCoreApplication::applicationPid());
    QString module;
    bool load() {
        module = QString::fromUtf8(
                     run("pactl", {"load-module", "module-null-sink", "sink_name=" + name,
                                   "rate=48000", "channels=2"}))
                     .trimmed();
        return !module.isEmpty();
    }
    ~PrivateSink() {
        if (!module.isEmpty()) run("pactl", {"unload-module", module});
    }
};

class X11 {
public:
    X11() { connection_ = xcb_connect(nullptr, nullptr); }
    ~X11() { xcb_disconnect(connection_); }
    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    QSize size(xcb_window_t window) {
        auto* reply = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window),
                                             nullptr);
        if (reply == nullptr) return {};
        const QSize s(reply->width, reply->height);
        std::free(reply);
        return s;
    }

    // What the window shows on the screen.
    QImage grab(xcb_window_t window) {
        const QSize s = size(window);
        auto* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                          static_cast<uint16_t>(s.width()), static_cast<uint16_t>(s.height()),
                          ~0u),
            nullptr);
        if (reply == nullptr || reply->depth < 24) {
            std::free(reply);
            return {};
        }
        const int bytes = xcb_get_image_data_length(reply);
        QImage image(s, QImage::Format_RGB32);
        if (bytes >= s.width() * s.height() * 4) {
            const uint8_t* data = xcb_get_image_data(reply);
            const int stride = bytes / s.height();
            for (int y = 0; y < s.height(); ++y)
                std::memcpy(image.scanLine(y), data + y * stride, s.width() * 4u);
        }
        std::free(reply);
        return image;
    }

    // The close request a window manager sends when the user closes a window.
    void requestClose(xcb_window_t window) {
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }
    xcb_connection_t* connection_;
};

// The program's top-level window, once it is mapped; none if the program
// ends or no window shows within 60 seconds (a loaded machine starts slowly).
std::optional<xcb_window_t> findWindow(QProcess& program) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const QByteArray out =
            run("xdotool", {"search", "--onlyvisible", "--name", "VARN Acoustic Lab"});
        bool ok = false;
        const uint id = QString::fromUtf8(out).split('\n').first().trimmed().toUInt(&ok);
        if (ok) return static_cast<xcb_window_t>(id);
        if (program.waitForFinished(100)) break;
    }
    return std::nullopt;
}

// Amplitude of one frequency in a mono signal (a single DFT bin, Hann window).
double toneAmplitude(const std::vector<double>& x, double frequency, double rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    double re = 0, im = 0, windowSum = 0;
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1));
        re += x[i] * hann * std::cos(w * i);
        im -= x[i] * hann * std::sin(w * i);
        windowSum += hann;
    }
    return 2 * std::hypot(re, im) / windowSum;
}

int countColour(const QImage& image, QRect area, QRgb colour, int tolerance = 0) {
    int n = 0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - qRed(colour)) <= tolerance &&
                 std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                 std::abs(qBlue(p) - qBlue(colour)) <= tolerance;
        }
    }
    return n;
}

// The running program with its window. What it prints goes to a file, so a
// chatty program can never block on a full pipe.
struct RunningLab {
    QProcess process;
    QTemporaryDir logDir;
    xcb_window_t window = 0;

    QString logPath() const { return logDir.filePath("varn-lab.log"); }
    void printLog() const {
        QFile log(logPath());
        if (log.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "varn-lab printed:\n%s\n", log.readAll().right(6000).constData());
        }
    }

    bool start(const QString& binary, const QProcessEnvironment& environment,
               const QStringList& arguments = {}) {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(logPath());
        process.start(binary, arguments);
        if (!process.waitForStarted(5000)) return false;
        const auto found = findWindow(process);
        if (!found) {
            printLog();
            return false;
        }
        window = *found;
        return true;
    }
    // Closes the window; true when the program exits with 0 within the limit.
    bool closeAndExit(X11& x11, int milliseconds, int* exitCode) {
        x11.requestClose(window);
        const bool finished = process.waitForFinished(milliseconds);
        *exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        if (!finished) process.kill();
        if (*exitCode != 0) printLog();
        return finished;
    }
    ~RunningLab() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

QProcessEnvironment programEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    // Settings and a recovery file of the tests' own: no size the user left
    // the window at, and nothing written into the user's folders.
    static QTemporaryDir home;
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    // Under LeakSanitizer, leaks inside system libraries are not ours to fix.
    QString lsan = env.value("LSAN_OPTIONS");
    if (!lsan.isEmpty()) lsan += ':';
    env.insert("LSAN_OPTIONS", lsan + "suppressions=" VARN_LSAN_SUPPRESSIONS);
    return env;
}

// `seconds` of what the sink plays, as mono samples in -1..1; empty when the
// recording falls short.
std::vector<double> recordMono(const QString& sink, int seconds) {
    QProcess recorder;
    recorder.start("parec", {"-d", sink + ".monitor", "--raw", "--format=s16le",
                             "--rate=48000", "--channels=2", "--latency-msec=50"});
    if (!recorder.waitForStarted(5000)) return {};
    const qsizetype wanted = qsizetype{seconds} * 48000 * 4;
    QByteArray raw;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 8);
    while (raw.size() < wanted && std::chrono::steady_clock::now() < deadline) {
        recorder.waitForReadyRead(200);
        raw += recorder.readAllStandardOutput();
    }
    recorder.terminate();
    recorder.waitForFinished(5000);
    if (raw.size() < wanted) return {};
    std::vector<double> mono(static_cast<std::size_t>(wanted / 4));
    const auto* samples = reinterpret_cast<const int16_t*>(raw.constData());
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = (samples[2 * i] + samples[2 * i + 1]) / (2.0 * 32768.0);
    return mono;
}

// The client point at the middle of a cell of the field view, for the
// window's start-up size (field view at 264, 16, 984 x 757).
QPoint cellCentre(int column, int row) {
    return {264 + (2 * column + 1) * 984 / (2 * 192), 16 + (2 * row + 1) * 757 / (2 * 116)};
}

constexpr QRgb kTitle = qRgb(236, 244, 255);
constexpr QRgb kConcrete = qRgb(100, 108, 126);
constexpr QRgb kWood = qRgb(130, 96, 62);
constexpr QRgb kSource = qRgb(255, 212, 92);
constexpr QRgb kListener = qRgb(95, 245, 174);
constexpr QRgb kInitialising = qRgb(255, 180, 120);

TEST(VarnLab, PlaysTheDemoScenesTonesShowsItsWindowAndClosesCleanly) {
    if (!haveDisplayAndSoundServer()) GTEST_SKIP() << "needs an X server and a PulseAudio server";
    Installation installation;
    ASSERT_TRUE(installation.install());
    for (const char* file : {"share/applications/org.varnlab.acousticlab.desktop",
                             "share/icons/hicolor/scalable/apps/varn-lab.svg",
                             "share/metainfo/org.varnlab.acousticlab.metainfo.xml"}) {
        EXPECT_TRUE(QFile::exists(installation.prefix.filePath(file))) << file;
    }
    PrivateSink sink;
    ASSERT_TRUE(sink.load());

    QProcessEnvironment env = programEnvironment();
    env.insert("PULSE_SINK", sink.name);
    RunningLab lab;
    ASSERT_TRUE(lab.start(installation.binary(), env));
    X11 x11;
    ASSERT_TRUE(x11.ok());

    // Let the stream settle, then record two seconds of what it plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    QProcess recorder;
    recorder.start("parec", {"-d", sink.name + ".monitor", "--raw", "--format=s16le",
                             "--rate=48000", "--channels=2", "--latency-msec=50"});
    ASSERT_TRUE(recorder.waitForStarted(5000));
    // Two seconds of stereo 16-bit frames, however parec chunks them.
    constexpr qsizetype kWanted = 2 * 48000 * 4;
    QByteArray raw;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (raw.size() < kWanted && std::chrono::steady_clock::now() < deadline) {
        recorder.waitForReadyRead(200);
        raw += recorder.readAllStandardOutput();
    }
    recorder.terminate();
    recorder.waitForFinished(5000);

    const QImage shot = x11.grab(lab.window);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1264, 821));

    int exitCode = -1;
    const auto closing = std::chrono::steady_clock::now();
    EXPECT_TRUE(lab.closeAndExit(x11, 2000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));

    // Sound: both Demo tones, well above the rest of the spectrum.
    const std::size_t frames = static_cast<std::size_t>(std::min(raw.size(), kWanted)) / 4;
    ASSERT_GE(frames, 2u * 48000) << "recorded " << frames << " frames";
    std::vector<double> mono(frames);
    const auto* samples = reinterpret_cast<const int16_t*>(raw.constData());
    for (std::size_t i = 0; i < frames; ++i)
        mono[i] = (samples[2 * i] + samples[2 * i + 1]) / (2.0 * 32768.0);
    // Both tones stand well above the rest of the spectrum. Judged per
    // quarter second: on a loaded machine a part may hold a dropout, whose
    // click spreads over the spectrum of that part only.
    constexpr std::size_t kParts = 8;
    const std::size_t length = frames / kParts;
    int clearParts = 0;
    for (std::size_t k = 0; k < kParts; ++k) {
        const std::vector<double> part(mono.begin() + static_cast<std::ptrdiff_t>(k * length),
                                       mono.begin() + static_cast<std::ptrdiff_t>((k + 1) * length));
        const double a330 = toneAmplitude(part, 330, 48000);
        const double a660 = toneAmplitude(part, 660, 48000);
        double offTone = 0;
        for (double f : {250.0, 410.0, 500.0, 580.0, 750.0, 990.0}) {
            offTone = std::max(offTone, toneAmplitude(part, f, 48000));
        }
        std::printf("part %zu: 330 Hz %.6f, 660 Hz %.6f, largest elsewhere %.6f\n", k, a330, a660,
                    offTone);
        clearParts += a330 > 0.0001 && a660 > 0.0001 && a330 > 10 * offTone && a660 > 10 * offTone;
    }
    EXPECT_GE(clearParts, 2) << "quarter seconds with both Demo tones clearly present";

    // Picture: the sidebar title, and the Demo room in the field view: its
    // concrete frame, the wooden block, both sources and the listener.
    EXPECT_GT(countColour(shot, QRect(14, 12, 220, 22), kTitle), 20);
    const QRect field(264, 16, 984, 757);
    EXPECT_GT(countColour(shot, field, kConcrete), 4 * 984);
    EXPECT_GT(countColour(shot, field, kWood), 200);
    EXPECT_GT(countColour(shot, field, kSource), 2 * 60);
    EXPECT_GT(countColour(shot, field, kListener), 100);
    // Sound is running, so no "Initializing audio..." over the view.
    EXPECT_EQ(countColour(shot, QRect(276, 28, 250, 20), kInitialising, 8), 0);
}

TEST(VarnLab, AWallDrawnAcrossTheLineToTheListenerQuietsThatSource) {
    if (!haveDisplayAndSoundServer()) GTEST_SKIP() << "needs an X server and a PulseAudio server";
    PrivateSink sink;
    ASSERT_TRUE(sink.load());
    QProcessEnvironment env = programEnvironment();
    env.insert("PULSE_SINK", sink.name);
    RunningLab lab;
    ASSERT_TRUE(lab.start(VARN_LAB_PATH, env));
    X11 x11;
    ASSERT_TRUE(x11.ok());

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<double> before = recordMono(sink.name, 2);
    ASSERT_FALSE(before.empty());

    // The Demo scene's 660 Hz source stands at (128, 38), the listener at
    // (144, 58). A band of wall, columns 126..146 by rows 45..49, crosses the
    // line between them and stays clear of the 330 Hz source's line along
    // row 58. Drawn with the start-up tool, "Wall rectangle".
    const QString window = QString::number(lab.window);
    const QPoint from = cellCentre(126, 45);
    const QPoint to = cellCentre(146, 49);
    const int wallPixels = 21 * 5 * 20;
    ASSERT_LT(countColour(x11.grab(lab.window), QRect(from, to), kWood), wallPixels / 10);
    int code = -1;
    run("xdotool",
        {"mousemove", "--window", window, QString::number(from.x()), QString::number(from.y()),
         "sleep", "0.2", "mousedown", "1", "sleep", "0.2",
         "mousemove", "--window", window, QString::number((from.x() + to.x()) / 2),
         QString::number((from.y() + to.y()) / 2), "sleep", "0.2",
         "mousemove", "--window", window, QString::number(to.x()), QString::number(to.y()),
         "sleep", "0.2", "mouseup", "1"},
        &code);
    ASSERT_EQ(code, 0);
    // The band is on the screen: 21 x 5 cells of Wood, about 5 x 6.5 pixels
    // each. Wait for it, so a loaded machine cannot record sound from before
    // the wall; then the next step publishes the new gains, and the queued
    // sound needs time to pass.
    QImage shot;
    for (int attempt = 0; attempt < 50; ++attempt) {
        shot = x11.grab(lab.window);
        if (countColour(shot, QRect(from, to), kWood) > wallPixels) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GT(countColour(shot, QRect(from, to), kWood), wallPixels) << "the drawn wall";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::vector<double> after = recordMono(sink.name, 2);
    ASSERT_FALSE(after.empty());

    // The wall is an unsaved edit: closing asks, and the program stays.
    x11.requestClose(lab.window);
    EXPECT_FALSE(lab.process.waitForFinished(1500)) << "closed without asking";
    bool asked = false;
    for (int attempt = 0; attempt < 30 && !asked; ++attempt) {
        asked = !run("xdotool", {"search", "--onlyvisible", "--name", "^Unsaved changes"}).trimmed().isEmpty();
        if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(asked);
    // A logout (SIGTERM) ends it with the question still up, keeping the wall.
    const QString recovery = env.value("XDG_DATA_HOME") + "/varn-lab/recovery.varn.json";
    QFile::remove(recovery);
    lab.process.terminate();
    EXPECT_TRUE(lab.process.waitForFinished(2000));
    EXPECT_EQ(lab.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lab.process.exitCode(), 0);
    QFile kept(recovery);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << recovery.toStdString();
    EXPECT_TRUE(kept.readAll().contains("\"walls\"")) << "the scene with its walls";
    kept.remove();

    const double a660Before = toneAmplitude(before, 660, 48000);
    const double a660After = toneAmplitude(after, 660, 48000);
    const double a330Before = toneAmplitude(before, 330, 48000);
    const double a330After = toneAmplitude(after, 330, 48000);
    std::printf("660 Hz %.6f -> %.6f, 330 Hz %.6f -> %.6f\n", a660Before, a660After, a330Before,
                a330After);
    EXPECT_GT(a660Before, 0.0001);
    EXPECT_LT(a660After, 0.5 * a660Before) << "the wall stands between this source and the listener";
    EXPECT_GT(a330After, 0.7 * a330Before) << "the other source's line stays clear";
    EXPECT_LT(a330After, 1.4 * a330Before);
}

TEST(VarnLab, RunsSilentlyWithInitialisingShownWhenNoSoundDeviceOpens) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
    QProcessEnvironment env = programEnvironment();
    // No sound server to reach and none to start: ALSA's default device fails.
    env.insert("PULSE_SERVER", "unix:/nonexistent/varn-e2e");
    env.insert("XDG_RUNTIME_DIR", QDir::tempPath() + "/varn-e2e-no-runtime");
    env.insert("ALSA_CONFIG_PATH", "/nonexistent/varn-e2e-alsa.conf");
    RunningLab lab;
    ASSERT_TRUE(lab.start(VARN_LAB_PATH, env));
    X11 x11;
    ASSERT_TRUE(x11.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const QImage shot = x11.grab(lab.window);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(countColour(shot, QRect(276, 28, 250, 20), kInitialising), 5);
    int exitCode = -1;
    EXPECT_TRUE(lab.closeAndExit(x11, 2000, &exitCode));
    EXPECT_EQ(exitCode, 0);
}

TEST(VarnLab, OpensTheSceneFileNamedOnItsCommandLine) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (qgetenv("CI") == "true") FAIL() << "needs an X server";
        GTEST_SKIP() << "needs an X server";
    }
    Installation installation;
    ASSERT_TRUE(installation.install());
    // The desktop learns the file type from the installed definition.
    const QString mime = installation.prefix.filePath("share/mime");
    ASSERT_TRUE(QFile::exists(mime + "/packages/varn-lab-scene.xml"));
    int code = -1;
    run("update-mime-database", {mime}, &code);
    ASSERT_EQ(code, 0);
    QFile globs(mime + "/globs2");
    ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
    EXPECT_TRUE(globs.readAll().contains("application/x-varn-scene:*.varn.json"));
    EXPECT_TRUE(QFile::exists(installation.prefix.filePath("share/varn-lab/scenes/demo.varn.json")));

    // The Demo with a glass block and a third source, saved by varn-headless.
    QTemporaryDir folder;
    const QString file = folder.filePath("a.varn.json");
    run(VARN_HEADLESS_PATH, {"--scene", "demo", "--wall", "90,40,100,45,glass,0.4", "--source",
                             "30,30,500,0.7", "--ticks", "0", "--save", file},
        &code);
    ASSERT_EQ(code, 0);

    QProcessEnvironment env = programEnvironment();
    // Silent: the picture is what is looked at here.
    env.insert("PULSE_SERVER", "unix:/nonexistent/varn-e2e");
    env.insert("ALSA_CONFIG_PATH", "/nonexistent/varn-e2e-alsa.conf");
    RunningLab lab;
    ASSERT_TRUE(lab.start(installation.binary(), env, {file}));
    X11 x11;
    ASSERT_TRUE(x11.ok());
    constexpr QRgb kGlass = qRgb(90, 170, 220);
    const QRect block(cellCentre(90, 40), cellCentre(100, 45));
    QImage shot;
    for (int attempt = 0; attempt < 50; ++attempt) {
        shot = x11.grab(lab.window);
        if (countColour(shot, block, kGlass) > 40 * 30) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(countColour(shot, block, kGlass), 40 * 30) << "the file's glass block";
    const QPoint third = cellCentre(30, 30);
    EXPECT_GT(countColour(shot, QRect(third - QPoint(8, 8), third + QPoint(8, 8)), kSource), 20)
        << "the file's third source";
    const QRect field(264, 16, 984, 757);
    EXPECT_GT(countColour(shot, field, kWood), 200) << "the Demo's wooden block, from the file";
    int exitCode = -1;
    EXPECT_TRUE(lab.closeAndExit(x11, 3000, &exitCode));
    EXPECT_EQ(exitCode, 0);
}

// Under a file size limit (`ulimit -f 100`) with SIGXFSZ at its default
// action, a write past the limit must fail and be handled, not kill the
// program: it starts, shows its window and closes cleanly.
TEST(VarnLab, StartsAndClosesUnderAFileSizeLimit) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (qgetenv("CI") == "true") FAIL() << "needs an X server";
        GTEST_SKIP() << "needs an X server";
    }
    RunningLab lab;
    lab.process.setChildProcessModifier([] {
        const rlimit limit{100 * 1024, 100 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_DFL);
    });
    // The log would itself be cut at the limit; the program's own words
    // are not what is looked at here.
    ASSERT_TRUE(lab.start(VARN_LAB_PATH, programEnvironment()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(lab.process.state(), QProcess::Running);
    X11 x11;
    ASSERT_TRUE(x11.ok());
    int exitCode = -1;
    EXPECT_TRUE(lab.closeAndExit(x11, 3000, &exitCode));
    EXPECT_EQ(exitCode, 0);
}

// The processor time a process has used so far, in clock ticks.
long long cpuTicks(qint64 pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // After the name in parentheses: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

// A file that cannot be opened at start-up shows its error box; a session
// that ends meanwhile (SIGTERM, SIGINT) must end the program at once, and the
// box waits for the user without using the processor.
TEST(VarnLab, TheStartUpErrorBoxSitsIdleAndEndsOnAStopSignal) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (qgetenv("CI") == "true") FAIL() << "needs an X server";
        GTEST_SKIP() << "needs an X server";
    }
    QTemporaryDir folder;
    const QString bad = folder.filePath("bad.varn.json");
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{ this is not a scene");
    }
    for (const int signal : {SIGTERM, SIGINT}) {
        for (const QString& path : {bad, folder.filePath("missing.varn.json")}) {
            SCOPED_TRACE(path.toStdString() + " signal " + std::to_string(signal));
            QProcessEnvironment env = programEnvironment();
            env.insert("PULSE_SERVER", "unix:/nonexistent/varn-e2e");
            env.insert("ALSA_CONFIG_PATH", "/nonexistent/varn-e2e-alsa.conf");
            RunningLab lab;
            lab.process.setProcessEnvironment(env);
            lab.process.setProcessChannelMode(QProcess::MergedChannels);
            lab.process.setStandardOutputFile(lab.logPath());
            lab.process.start(VARN_LAB_PATH, {path});
            ASSERT_TRUE(lab.process.waitForStarted(5000));
            bool boxShown = false;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!boxShown && std::chrono::steady_clock::now() < deadline) {
                boxShown = !run("xdotool", {"search", "--onlyvisible", "--name", "^Cannot open the scene$"})
                                .trimmed()
                                .isEmpty();
                if (!boxShown && lab.process.waitForFinished(100)) break;
            }
            if (!boxShown) lab.printLog();
            ASSERT_TRUE(boxShown) << "no error box";

            // Idle while it waits: a program that polled in a loop would use
            // most of a core here.
            const qint64 pid = lab.process.processId();
            const long long before = cpuTicks(pid);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const long long used = cpuTicks(pid) - before;
            EXPECT_GE(before, 0);
            EXPECT_LT(used * 100 / sysconf(_SC_CLK_TCK), 20) << "percent of a core with the box open";

            const auto sent = std::chrono::steady_clock::now();
            ::kill(static_cast<pid_t>(pid), signal);
            const bool ended = lab.process.waitForFinished(1000);
            const auto took = std::chrono::steady_clock::now() - sent;
            EXPECT_TRUE(ended) << "still running a second after the signal";
            if (ended) {
                EXPECT_EQ(lab.process.exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(lab.process.exitCode(), 0);
                EXPECT_LT(took, std::chrono::seconds(1));
            } else {
                lab.printLog();
            }
        }
    }
}

TEST(VarnLab, WithoutADisplayPrintsOneLineAndExitsWithOne) {
    struct Case { const char* name; const char* display; };
    for (const Case c : {Case{"no DISPLAY", nullptr}, Case{"unreachable DISPLAY", ":4991"}}) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = programEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        if (c.display) env.insert("DISPLAY", c.display);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(VARN_LAB_PATH, {});
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);  // no crash, no core dump
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith("varn-lab: ")) << err.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

}  // namespace
