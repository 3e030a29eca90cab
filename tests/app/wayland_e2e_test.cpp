// The installed program on Wayland: a headless Weston of the test's own, in
// a private runtime directory, and the window on it through Qt's Wayland
// platform. It comes up, keeps ticking, and a SIGTERM closes it with 0.

#include <csignal>
#include <cstdlib>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

bool inCi() { return qgetenv("CI") == "true"; }

bool stopped(QProcess& p, int ms) { return p.state() == QProcess::NotRunning || p.waitForFinished(ms); }

TEST(VarnLabWayland, ComesUpTicksAndClosesWithZeroOnSigterm) {
    const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
    if (weston.isEmpty()) {
        if (inCi()) FAIL() << "weston is not installed";
        GTEST_SKIP() << "needs weston";
    }
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = QStringLiteral("varn-test-%1").arg(static_cast<qint64>(::getpid()));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The program's settings in the run's folder, not the user's.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), runtime.filePath(QStringLiteral("data")));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QProcess compositor;
    compositor.setProcessEnvironment(env);
    compositor.setProcessChannelMode(QProcess::MergedChannels);
    compositor.start(weston, {QStringLiteral("--backend=headless-backend.so"),
                              QStringLiteral("--socket=") + socket, QStringLiteral("--idle-time=0")});
    ASSERT_TRUE(compositor.waitForStarted(5000));
    const QString socketPath = runtime.filePath(socket);
    for (int i = 0; i < 100 && !QFile::exists(socketPath); ++i) QThread::msleep(50);
    if (!QFile::exists(socketPath)) {
        compositor.kill();
        compositor.waitForFinished(2000);
        FAIL() << "weston made no socket: " << compositor.readAll().toStdString();
    }

    QProcess lab;
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // Under LeakSanitizer, leaks inside system libraries are not ours to fix.
    QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
    if (!lsan.isEmpty()) lsan += QLatin1Char(':');
    env.insert(QStringLiteral("LSAN_OPTIONS"), lsan + QStringLiteral("suppressions=" VARN_LSAN_SUPPRESSIONS));
    // Mesa's driver is unloaded before the leak check, so its frames have no
    // name; the full unwinder reaches the EGL library that called it, which
    // the suppressions do name.
    QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.isEmpty()) asan += QLatin1Char(':');
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + QStringLiteral("fast_unwind_on_malloc=0"));
    lab.setProcessEnvironment(env);
    lab.start(QStringLiteral(VARN_LAB_PATH), {});
    ASSERT_TRUE(lab.waitForStarted(5000));
    // Up and still running after three seconds of ticks (with or without a
    // sound server, which it keeps looking for).
    EXPECT_FALSE(lab.waitForFinished(3000)) << lab.readAllStandardError().toStdString();
    ASSERT_EQ(lab.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(lab.processId()), SIGTERM);
    const bool closed = lab.waitForFinished(5000);
    if (!closed) lab.kill();
    EXPECT_TRUE(closed);
    EXPECT_EQ(lab.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lab.exitCode(), 0) << lab.readAllStandardError().toStdString();
    const QString errors = QString::fromLocal8Bit(lab.readAllStandardError());
    EXPECT_FALSE(errors.contains(QStringLiteral("cannot open a window"))) << errors.toStdString();

    compositor.terminate();
    if (!stopped(compositor, 5000)) compositor.kill();
}

}  // namespace
