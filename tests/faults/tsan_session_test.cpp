// The real program built with ThreadSanitizer, driven through a short session
// a person might have (Mute, the scene buttons, a wall drag, the right-click
// menu, the movement keys, Clear) while the audio thread streams to a sound
// server of the test's own. Any report makes the program exit non-zero
// (halt_on_error, from the tsan test preset); suppressions for what lies
// inside the system libraries are in tests/tsan.supp.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "audio/sound_server.hpp"
#include "running_program.hpp"

namespace varn::testing {
namespace {

using namespace std::chrono_literals;

// Client-area centres of the sidebar's buttons and check box.
const QPoint kMute{58, 533};
const QPoint kClear{154, 532};
const QPoint kOpen{42, 569};
const QPoint kRoom{102, 569};
const QPoint kCorridor{166, 569};
const QPoint kDemo{42, 599};

TEST(ThreadSanitizedSession, ScenesDragsMenuAndMuteWithTheSoundStreaming) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X server (DISPLAY)";
    SoundServer server;
    std::string why;
    if (!server.start(why)) GTEST_SKIP() << why;

    RunningProgram program;
    ASSERT_TRUE(program.start(VARN_LAB_PATH, server.clientEnv())) << program.errorText();
    const std::string w = std::to_string(program.window());
    auto click = [&](QPoint p, const char* button = "1") {
        return program.xdotool({"mousemove", "--window", w, std::to_string(p.x()), std::to_string(p.y()),
                                "sleep", "0.15", "click", button, "sleep", "0.35"});
    };
    // The sound is streaming before the session starts.
    std::this_thread::sleep_for(1500ms);

    EXPECT_TRUE(click(kMute));
    EXPECT_TRUE(click(kMute));
    for (QPoint scene : {kOpen, kRoom, kCorridor, kDemo}) EXPECT_TRUE(click(scene));

    // A wall rectangle with the start-up tool.
    const QPoint from = cellCentre(20, 88), to = cellCentre(40, 92);
    EXPECT_TRUE(program.xdotool({"mousemove", "--window", w, std::to_string(from.x()), std::to_string(from.y()),
                                 "mousedown", "1", "sleep", "0.2", "mousemove", "--window", w,
                                 std::to_string(to.x()), std::to_string(to.y()), "sleep", "0.2", "mouseup", "1",
                                 "sleep", "0.3"}));

    // The menu on the Demo scene's 660 Hz source: once its first command
    // ("Source: apply slider values"), once dismissed.
    const int windowsBefore = program.visibleWindows();
    const QPoint source = cellCentre(128, 38);
    bool menuSeen = false;
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(program.xdotool({"mousemove", "--window", w, std::to_string(source.x()),
                                     std::to_string(source.y()), "sleep", "0.15", "click", "3"}));
        for (int i = 0; i < 30 && program.visibleWindows() <= windowsBefore; ++i) std::this_thread::sleep_for(50ms);
        menuSeen = menuSeen || program.visibleWindows() > windowsBefore;
        std::this_thread::sleep_for(300ms);  // ticks keep running while it is open
        if (round == 0) {
            EXPECT_TRUE(program.xdotool({"mousemove", "--window", w, std::to_string(source.x() + 40),
                                         std::to_string(source.y() + 12), "sleep", "0.15", "click", "1"}));
        } else {
            EXPECT_TRUE(program.xdotool({"key", "Escape"}));
        }
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_TRUE(menuSeen) << "the right-click menu never opened";

    // The listener walks, then the scene is cleared and loaded again.
    EXPECT_TRUE(program.xdotool({"mousemove", "--window", w, "700", "400", "key", "--delay", "60", "a", "a", "w",
                                 "d", "s", "s"}));
    EXPECT_TRUE(click(kClear));
    EXPECT_TRUE(click(kDemo));
    // Every edit taken back (more Ctrl+Z than there are steps), so the close
    // has nothing unsaved to ask about.
    EXPECT_TRUE(program.xdotool({"mousemove", "--window", w, "700", "400", "key", "--delay", "60", "ctrl+z",
                                 "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z",
                                 "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z"}));
    std::this_thread::sleep_for(1000ms);
    ASSERT_TRUE(program.running()) << program.errorText();

    double seconds = 0;
    const ChildResult r = program.closeAndWait(20000ms, &seconds);
    const std::string errors = program.errorText();
    EXPECT_EQ(errors.find("ThreadSanitizer"), std::string::npos) << errors;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << errors;
    std::printf("session closed with code %d in %.2f s\n", r.exitCode, seconds);
}

}  // namespace
}  // namespace varn::testing
