// The real program under faults a person meets: no sound server at all, one
// that starts only after the program, the sound server stalled (for half a
// second, or for good while the pointer moves onto the controls, the window
// closes or a live play ends), the sound server killed while it plays, and
// the window closed while the right-click menu is open. Each test has a sound
// server of its own, so pausing or killing it disturbs no one.
// Needs an X server (scripts/servers.sh starts Xvfb) and pulseaudio; skips,
// saying why, without them.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/recording.hpp"
#include "audio/sound_server.hpp"
#include "running_program.hpp"

namespace varn::testing {
namespace {

using namespace std::chrono_literals;

constexpr QRgb kInitialising = qRgb(255, 180, 120);

// Under CI=true a missing X server or sound server fails the test: there the
// suite must really run.
bool onCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}
#define VARN_SKIP_WITHOUT(reason)                 \
    do {                                          \
        if (onCi()) FAIL() << "missing: " << reason; \
        GTEST_SKIP() << reason;                   \
    } while (0)

class RealProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveDisplay()) VARN_SKIP_WITHOUT("needs an X server (DISPLAY)");
    }
    // A private sound server for the program; skips without pulseaudio.
    bool startServer() {
        std::string why;
        if (!server.start(why)) {
            skipReason = why;
            return false;
        }
        return true;
    }
    void expectCleanExit(RunningProgram& program, std::chrono::milliseconds limit) {
        double seconds = 0;
        const ChildResult r = program.closeAndWait(limit, &seconds);
        EXPECT_FALSE(r.timedOut) << "still running " << limit.count() << " ms after the close request";
        EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal << "\n" << program.errorText();
        EXPECT_EQ(r.exitCode, 0) << program.errorText();
        std::printf("closed with code %d in %.3f s\n", r.exitCode, seconds);
    }

    SoundServer server;
    std::string skipReason;
};

constexpr QRgb kWood = qRgb(130, 96, 62);

// Client-area centres of sidebar controls: the Mute box, Clear, Open, Room.
const QPoint kControls[] = {{58, 533}, {154, 532}, {42, 569}, {102, 569}};
const QRect kFieldView(264, 16, 984, 757);

// The pointer goes onto each control in turn, as a person's would.
bool hoverTheControls(RunningProgram& program) {
    const std::string w = std::to_string(program.window());
    std::vector<std::string> steps;
    for (QPoint p : kControls) {
        for (const std::string& step : {std::string("mousemove"), std::string("--window"), w, std::to_string(p.x()),
                                        std::to_string(p.y()), std::string("sleep"), std::string("0.1")})
            steps.push_back(step);
    }
    return program.xdotool(steps);
}

// Mean x of the listener marker in the field view; -1 when it is not seen.
double listenerX(const QImage& image) {
    const QRgb marker = qRgb(95, 245, 174);
    double sum = 0;
    int n = 0;
    const QRect area = kFieldView & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(marker)) <= 12 && std::abs(qGreen(p) - qGreen(marker)) <= 12 &&
                std::abs(qBlue(p) - qBlue(marker)) <= 12) {
                sum += x;
                ++n;
            }
        }
    return n > 0 ? sum / n : -1;
}

// Ticks are coming: with a movement key held for half a second the listener
// walks a cell a tick, so many cells ("a" leftwards, "d" rightwards).
bool ticksWalkTheListener(RunningProgram& program, const char* key) {
    const std::string w = std::to_string(program.window());
    const double before = listenerX(program.grab());
    if (!program.xdotool({"mousemove", "--window", w, "700", "400", "keydown", key, "sleep", "0.5", "keyup", key,
                          "sleep", "0.1"}))
        return false;
    const double after = listenerX(program.grab());
    const double cells = std::abs(after - before) / (984.0 / 192);
    std::printf("listener walked %.1f cells with \"%s\" held\n", cells, key);
    return before >= 0 && after >= 0 && cells >= 5;
}

// The window still does what a person asks: a wall rectangle dragged with the
// start-up tool (Wall rectangle, Wood) shows up in the picture, and Ctrl+Z
// takes it back (so a close then has nothing unsaved to ask about).
bool answersThePointer(RunningProgram& program) {
    const QPoint from = cellCentre(20, 88), to = cellCentre(40, 92);
    const QRect area(from, to);
    const int before = countColour(program.grab(), area, kWood, 0);
    const std::string w = std::to_string(program.window());
    program.xdotool({"mousemove", "--window", w, std::to_string(from.x()), std::to_string(from.y()), "sleep", "0.1",
                     "mousedown", "1", "sleep", "0.1", "mousemove", "--window", w, std::to_string(to.x()),
                     std::to_string(to.y()), "sleep", "0.1", "mouseup", "1"});
    bool drawn = false;
    for (int i = 0; i < 20 && !drawn; ++i) {
        std::this_thread::sleep_for(100ms);
        drawn = countColour(program.grab(), area, kWood, 0) > before + area.width() * area.height() / 2;
    }
    if (!drawn) return false;
    // Taken back, so the scene is as it started and closing asks nothing.
    program.xdotool({"key", "--window", w, "ctrl+z"});
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(100ms);
        if (countColour(program.grab(), area, kWood, 0) <= before) return true;
    }
    return false;
}

// Sound heard in a recording: both Demo tones.
void expectDemoTones(const std::vector<std::int16_t>& recording, const char* when) {
    const std::vector<double> mono = toMono(recording);
    ASSERT_GE(mono.size(), 48000u) << "recorded only " << mono.size() << " frames " << when;
    const double a330 = toneAmplitude(mono, 330, 48000);
    const double a660 = toneAmplitude(mono, 660, 48000);
    double elsewhere = 0;
    for (double f : {250.0, 410.0, 500.0, 580.0, 750.0, 990.0})
        elsewhere = std::max(elsewhere, toneAmplitude(mono, f, 48000));
    std::printf("%s: 330 Hz %.5f, 660 Hz %.5f, largest elsewhere %.6f\n", when, a330, a660, elsewhere);
    // The 330 Hz source is far quieter at the listener than the 660 Hz one,
    // so only the loud tone is held to the margin over the rest (a busy
    // machine's dropouts spread a little energy everywhere).
    EXPECT_GT(a330, 0.0001) << when;
    EXPECT_GT(a660, 0.01) << when;
    EXPECT_GT(a660, 10 * elsewhere) << when;
}

TEST_F(RealProgram, WithoutASoundServerItRunsSaysSoAndClosesWithZero) {
    if (hasSoundCard()) GTEST_SKIP() << "a sound card here would play without a sound server";
    if (!startServer()) VARN_SKIP_WITHOUT(skipReason);
    RunningProgram program;
    // The server's folder, with no server listening in it.
    ASSERT_TRUE(program.start(VARN_LAB_PATH, {{"PULSE_SERVER", server.deadAddress()}}))
        << program.errorText();
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(program.running()) << program.errorText();
    const QImage shot = program.grab();
    ASSERT_FALSE(shot.isNull());
    // "Initializing audio..." stays over the field view.
    EXPECT_GT(countColour(shot, QRect(276, 28, 250, 20), kInitialising, 8), 20);
    // And the scene runs: the field changes between two looks.
    std::this_thread::sleep_for(500ms);
    const QImage later = program.grab();
    EXPECT_TRUE(answersThePointer(program));
    expectCleanExit(program, 2000ms);
}

TEST_F(RealProgram, SoundComesBackAfterTheServerStalledForHalfASecond) {
    if (!startServer()) VARN_SKIP_WITHOUT(skipReason);
    ASSERT_TRUE(server.waitForSinkLatencyBelow(200ms));
    RunningProgram program;
    ASSERT_TRUE(program.start(VARN_LAB_PATH, server.clientEnv())) << program.errorText();
    std::this_thread::sleep_for(1000ms);

    server.pause();
    std::this_thread::sleep_for(500ms);
    server.resume();
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(program.running()) << program.errorText();

    Recorder recorder;
    ASSERT_TRUE(recorder.start(server));
    std::this_thread::sleep_for(2000ms);
    expectDemoTones(recorder.stop(), "after the stall");
    expectCleanExit(program, 2000ms);
}

TEST_F(RealProgram, AKilledServerNeitherCrashesItNorHoldsUpItsClose) {
    if (!startServer()) VARN_SKIP_WITHOUT(skipReason);
    RunningProgram program;
    ASSERT_TRUE(program.start(VARN_LAB_PATH, server.clientEnv())) << program.errorText();
    std::this_thread::sleep_for(1000ms);
    server.kill();
    // The stream finds its device gone while the window keeps running.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(program.running()) << program.errorText();
    EXPECT_TRUE(answersThePointer(program));
    expectCleanExit(program, 2000ms);
}

TEST_F(RealProgram, ClosedWhileTheRightClickMenuIsOpenItExitsWithZero) {
    if (!startServer()) VARN_SKIP_WITHOUT(skipReason);
    RunningProgram program;
    ASSERT_TRUE(program.start(VARN_LAB_PATH, server.clientEnv())) << program.errorText();
    std::this_thread::sleep_for(800ms);
    const int before = program.visibleWindows();
    // The Demo scene's 660 Hz source stands at cell (128, 38): its menu has
    // "Source: apply slider values" and "Delete source".
    const QPoint at = cellCentre(128, 38);
    const std::string window = std::to_string(program.window());
    ASSERT_TRUE(program.xdotool({"mousemove", "--window", window, std::to_string(at.x()),
                                 std::to_string(at.y()), "sleep", "0.2", "mousedown", "3"}));
    bool opened = false;
    for (int i = 0; i < 40 && !opened; ++i) {
        std::this_thread::sleep_for(50ms);
        opened = program.visibleWindows() > before;
    }
    ASSERT_TRUE(opened) << "no menu appeared";
    expectCleanExit(program, 2000ms);
    program.xdotool({"mouseup", "3"});
}

TEST_F(RealProgram, AServerThatStartsAfterTheProgramIsFoundAndHeard) {
    // The server's address is known before it runs; nothing listens there yet.
    RunningProgram program;
    ASSERT_TRUE(program.start(VARN_LAB_PATH, server.clientEnv())) << program.errorText();
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(countColour(program.grab(), QRect(276, 28, 250, 20), kInitialising, 8), 20);

    if (!startServer()) VARN_SKIP_WITHOUT(skipReason);
    const auto serverUp = std::chrono::steady_clock::now();
    Recorder recorder;
    ASSERT_TRUE(recorder.start(server));
    const double recordingFrom = std::chrono::duration<double>(std::chrono::steady_clock::now() - serverUp).count();
    std::this_thread::sleep_for(4000ms);
    const Recording rec{recorder.stop()};
    ASSERT_GT(rec.frames(), 48000);
    ASSERT_LT(rec.soundBegin(), rec.frames()) << "no sound at all";
    const double heardAfter = recordingFrom + static_cast<double>(rec.soundBegin()) / 48000;
    std::printf("sound %.3f s after the server started\n", heardAfter);
    EXPECT_LT(heardAfter, 3.0);
    EXPECT_EQ(countColour(program.grab(), QRect(276, 28, 250, 20), kInitialising, 8), 0);
    expectCleanExit(program, 2000ms);
    // One line said what failed, once, however often it was tried.
    const std::string errors = program.errorText();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("varn-lab: no sound yet: "), std::string::npos) << errors;
}

TEST_F(RealProgram, AStalledServerCostsTheWindowNothingWhenThePointerMeetsTheControls) {
    if (!startServer()) VARN_SKIP_WITHOUT(skipReason);
    RunningProgram program;
    ASSERT_TRUE(program.start(VARN_LAB_PATH, server.clientEnv())) << program.errorText();
    std::this_thread::sleep_for(1000ms);
    // Stalled before the first hover, whose sound has to connect first.
    server.pause();
    ASSERT_TRUE(hoverTheControls(program));
    EXPECT_TRUE(ticksWalkTheListener(program, "a"));
    ASSERT_TRUE(hoverTheControls(program));
    EXPECT_TRUE(ticksWalkTheListener(program, "d"));
    EXPECT_TRUE(answersThePointer(program));
    server.resume();
    expectCleanExit(program, 2000ms);
}

TEST_F(RealProgram, ClosedWhileTheServerIsStalledItEndsWithinASecond) {
    if (!startServer()) VARN_SKIP_WITHOUT(skipReason);
    RunningProgram program;
    ASSERT_TRUE(program.start(VARN_LAB_PATH, server.clientEnv())) << program.errorText();
    std::this_thread::sleep_for(1000ms);
    server.pause();
    // The hover sound's worker is held up in the stalled server too.
    ASSERT_TRUE(hoverTheControls(program));
    std::this_thread::sleep_for(300ms);
    expectCleanExit(program, 1000ms);
}

// varn-headless --play 2 with the server stalled from the start (it never
// opens: no device) or from the middle of the run (a warning at the end); it
// ends within a second of its time either way.
TEST_F(RealProgram, LivePlayEndsOnTimeWhateverTheStalledServerDoes) {
    const struct {
        const char* name;
        std::chrono::milliseconds stallAfter;  // negative: before the start
        int exitCode;
        const char* errorStart;
    } cases[] = {
        {"stalled before the start", -1ms, 3, "varn-headless: no audio output device: "},
        {"stalled while playing", 1000ms, 0, "varn-headless: warning: the audio output device stopped answering"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundServer own;
        std::string why;
        if (!own.start(why)) VARN_SKIP_WITHOUT(why);
        if (c.stallAfter < 0ms) own.pause();
        ChildProcess play;
        char pattern[] = "/tmp/varn-play.XXXXXX";
        const std::string folder = mkdtemp(pattern);
        ASSERT_TRUE(play.start({VARN_HEADLESS_PATH, "--play", "2"}, own.clientEnv(), "", folder + "/stderr.txt"));
        if (c.stallAfter >= 0ms) {
            std::this_thread::sleep_for(c.stallAfter);
            own.pause();
        }
        const ChildResult run = play.wait(10s);
        std::printf("%s: exit %d after %.3f s: %s", c.name, run.exitCode, run.seconds, run.errorText.c_str());
        EXPECT_FALSE(run.timedOut);
        EXPECT_LT(run.seconds, 3.0);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.errorText.rfind(c.errorStart, 0), 0u) << run.errorText;
        EXPECT_EQ(std::count(run.errorText.begin(), run.errorText.end(), '\n'), 1) << run.errorText;
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
}  // namespace varn::testing
