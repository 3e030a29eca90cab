#include "app/tick.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/session.hpp"
#include "scene/materials.hpp"
#include "support/field_checks.hpp"

namespace varn {
namespace {

using testing::sameField;

// A session as the program has it after start-up.
struct TickFixture : ::testing::Test {
    std::unique_ptr<Session> session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    AudioEngine& audio = session->audio;

    TickFixture() { prepareSession(*session); }
};

using Tick = TickFixture;

TEST_F(Tick, AsksForTheStatusBarOnEverySixthTick) {
    const std::vector<int> expectedCounter{1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1};
    for (std::size_t n = 0; n < expectedCounter.size(); ++n) {
        const TickRepaint repaint = onTick(*session, TickInputs{});
        EXPECT_EQ(session->statusRefreshCounter, expectedCounter[n]) << "tick " << n + 1;
        EXPECT_EQ(repaint.statusBar, expectedCounter[n] == 0) << "tick " << n + 1;
    }
}

TEST_F(Tick, FirstTickReplacesTheStartUpAtmosphereWithTheSliderValues) {
    ASSERT_EQ(lab->scene.atmosphere.temperatureC, 18.0);
    ASSERT_EQ(lab->scene.atmosphere.speedBoost, 3.0);
    onTick(*session, TickInputs{});
    EXPECT_EQ(lab->scene.atmosphere.temperatureC, 17.8);
    EXPECT_EQ(lab->scene.atmosphere.humidity, 0.7);
    EXPECT_EQ(lab->scene.atmosphere.speedBoost, 3.6);

    TickInputs inputs;
    inputs.temperatureC = -12.5;
    inputs.humidity = 0.25;
    inputs.speedBoost = 21.0;
    inputs.volume = 0.4;
    onTick(*session, inputs);
    EXPECT_EQ(lab->scene.atmosphere.temperatureC, -12.5);
    EXPECT_EQ(lab->scene.atmosphere.humidity, 0.25);
    EXPECT_EQ(lab->scene.atmosphere.speedBoost, 21.0);
    // The step that followed published this tick's values and volume.
    EXPECT_EQ(audio.publisher.lastPublished().temperatureC, -12.5);
    EXPECT_EQ(audio.masterVolume.load(), 0.4);
}

TEST_F(Tick, WithoutAListenerKeysDoNothingButTheFieldStillSteps) {
    addSource(lab->scene.sources, 60, 50, 440, 0.8);  // addSource alone places no listener
    TickInputs inputs;
    inputs.keys = MoveKeys{true, false, true, false};
    for (int n = 0; n < 3; ++n) onTick(*session, inputs);

    EXPECT_FALSE(lab->scene.listener.present);
    EXPECT_EQ(lab->scene.listener.x, 0.0);
    EXPECT_EQ(lab->scene.listener.y, 0.0);
    const auto& field = lab->field.current;
    EXPECT_TRUE(std::any_of(field.begin(), field.end(), [](double p) { return p != 0.0; }));
    EXPECT_GT(lab->scene.sources[0].samplePosition, 0.0);
    // Recoloured: no pixel is left at the black of the reset buffer.
    EXPECT_EQ(std::count(session->picture.pixels.begin(), session->picture.pixels.end(), 0u), 0);
}

TEST_F(Tick, MovesTheListenerBeforeTheStepThatPublishesIt) {
    placeListener(lab->scene.listener, CellCoord{100, 50});
    TickInputs inputs;
    inputs.keys.right = true;
    addSource(lab->scene.sources, 120, 70, 880, 0.4);
    onTick(*session, inputs);
    EXPECT_EQ(lab->scene.listener.x, 101.0);
    EXPECT_EQ(audio.publisher.lastPublished().listenerX, 101.0);
    // The published sources are as this tick's drive left them.
    ASSERT_EQ(audio.publisher.lastPublished().sources.size(), 1u);
    EXPECT_GT(lab->scene.sources[0].samplePosition, 0.0);
    EXPECT_EQ(audio.publisher.lastPublished().sources[0].samplePosition, lab->scene.sources[0].samplePosition);
}

TEST_F(Tick, LeftAndRightTogetherDoNotMoveSideways) {
    placeListener(lab->scene.listener, CellCoord{100, 50});
    TickInputs inputs;
    inputs.keys = MoveKeys{true, true, false, false};
    onTick(*session, inputs);
    EXPECT_EQ(lab->scene.listener.x, 100.0);
    EXPECT_EQ(lab->scene.listener.y, 50.0);

    inputs.keys.up = true;
    onTick(*session, inputs);
    EXPECT_EQ(lab->scene.listener.x, 100.0);
    EXPECT_EQ(lab->scene.listener.y, 49.0);
}

TEST_F(Tick, ColoursShowTheFieldThisTickComputed) {
    loadScene(*session, loadOpenScene);
    for (int n = 0; n < 8; ++n) onTick(*session, TickInputs{});
    const PixelBuffer afterTick = session->picture.pixels;
    colouriseField(*lab, session->picture);
    EXPECT_EQ(session->picture.pixels, afterTick);
}

// A skipped picture leaves the last one drawn and changes nothing else: the
// next picture drawn and the field are those of a run that drew every tick.
// The visible-waves view draws regardless, since its exposure follows each
// picture.
TEST_F(Tick, SkippedPicturesLeaveTheLastOneAndChangeNothingElse) {
    for (const bool waves : {false, true}) {
        SCOPED_TRACE(waves ? "visible waves" : "field");
        auto drawing = std::make_unique<Session>();
        auto skipping = std::make_unique<Session>();
        for (Session* s : {drawing.get(), skipping.get()}) {
            prepareSession(*s);
            loadScene(*s, loadDemoScene);
            setView(*s, waves ? ViewKind::VisibleWaves : ViewKind::HeatMap);
        }
        const PixelBuffer before = skipping->picture.pixels;
        for (int n = 0; n < 20; ++n) {
            onTick(*drawing, TickInputs{});
            onTick(*skipping, TickInputs{}, TickPicture::Skip);
        }
        EXPECT_NE(drawing->picture.pixels, before);
        EXPECT_EQ(skipping->picture.pixels, waves ? drawing->picture.pixels : before);
        onTick(*drawing, TickInputs{});
        onTick(*skipping, TickInputs{}, TickPicture::Draw);
        EXPECT_EQ(skipping->picture.pixels, drawing->picture.pixels);
        EXPECT_EQ(skipping->picture.exposure.level, drawing->picture.exposure.level);
        EXPECT_TRUE(sameField(skipping->lab.field, drawing->lab.field));
    }
}

TEST_F(Tick, MovementKeyMovesAtOnceAndKeepsOutOfWalls) {
    placeListener(lab->scene.listener, CellCoord{100, 50});
    paintWallCell(lab->scene.grid, 100, 51, 0, 1.0);
    onMovementKey(lab->scene, MoveKeys{false, true, false, false});
    EXPECT_EQ(lab->scene.listener.x, 101.0);
    onMovementKey(lab->scene, MoveKeys{true, false, false, true});  // into the wall at (100, 51)
    EXPECT_EQ(lab->scene.listener.x, 101.0);
    EXPECT_EQ(lab->scene.listener.y, 50.0);
    EXPECT_EQ(session->statusRefreshCounter, 0);  // a key is not a tick
}

TEST_F(Tick, PausedTicksHoldTheFieldAndEachStepAskedForIsOneTick) {
    auto running = std::make_unique<Session>();
    prepareSession(*running);
    for (Session* s : {session.get(), running.get()}) {
        loadScene(*s, loadDemoScene);
        for (int n = 0; n < 4; ++n) onTick(*s, TickInputs{});
    }
    requestStep(*session);  // running: nothing to ask for
    EXPECT_EQ(session->clock.stepsRequested, 0);

    togglePause(*session);
    const FieldBuffers held = lab->field;
    const double drivePosition = lab->scene.sources[0].samplePosition;
    for (int n = 0; n < 5; ++n) onTick(*session, TickInputs{});
    EXPECT_TRUE(sameField(lab->field, held));
    EXPECT_EQ(lab->scene.sources[0].samplePosition, drivePosition);

    // Two steps asked for within one tick are taken over the next two ticks.
    requestStep(*session);
    requestStep(*session);
    for (int n = 0; n < 3; ++n) onTick(*session, TickInputs{});
    for (int n = 0; n < 2; ++n) onTick(*running, TickInputs{});
    EXPECT_TRUE(sameField(lab->field, running->lab.field));
    EXPECT_EQ(session->picture.pixels, running->picture.pixels);

    // Resuming forgets a step not yet taken and runs on from here.
    requestStep(*session);
    togglePause(*session);
    EXPECT_FALSE(session->clock.paused);
    EXPECT_EQ(session->clock.stepsRequested, 0);
    for (int n = 0; n < 3; ++n) {
        onTick(*session, TickInputs{});
        onTick(*running, TickInputs{});
    }
    EXPECT_TRUE(sameField(lab->field, running->lab.field));
}

TEST_F(Tick, PausedTickStillMovesTheListenerAndPublishesTheScene) {
    loadScene(*session, loadOpenScene);
    for (int n = 0; n < 3; ++n) onTick(*session, TickInputs{});
    togglePause(*session);
    const FieldBuffers held = lab->field;
    addSource(lab->scene.sources, 120, 70, 880, 0.4);
    paintWallCell(lab->scene.grid, 30, 30, kGlass, 1.0);
    TickInputs inputs;
    inputs.keys.down = true;
    const double y = lab->scene.listener.y;
    onTick(*session, inputs);
    EXPECT_TRUE(sameField(lab->field, held));
    EXPECT_EQ(lab->scene.listener.y, y + 1);
    EXPECT_EQ(audio.publisher.lastPublished().listenerY, y + 1);
    EXPECT_EQ(audio.publisher.lastPublished().sources.size(), 2u);
    EXPECT_EQ(session->picture.pixels[cellIndex(30, 30)], materialRow(kGlass).colour);
}

// The exposure follows the field's time: a held field keeps it, so a paused
// picture does not drift in brightness, and stepping on meets the run that
// never paused.
TEST_F(Tick, PausedVisibleWavesKeepTheirExposure) {
    auto running = std::make_unique<Session>();
    prepareSession(*running);
    for (Session* s : {session.get(), running.get()}) {
        loadScene(*s, loadDemoScene);
        setView(*s, ViewKind::VisibleWaves);
        for (int n = 0; n < 40; ++n) onTick(*s, TickInputs{});
    }
    togglePause(*session);
    const double level = session->picture.exposure.level;
    ASSERT_GT(level, 0.0);
    // Each picture is drawn with the exposure its predecessor left, so the
    // first paused one may still differ from the last running one; from
    // then on the picture holds.
    onTick(*session, TickInputs{});
    const PixelBuffer picture = session->picture.pixels;
    for (int n = 0; n < 30; ++n) onTick(*session, TickInputs{});
    EXPECT_EQ(session->picture.exposure.level, level);
    EXPECT_EQ(session->picture.pixels, picture);
    requestStep(*session);
    onTick(*session, TickInputs{});
    onTick(*running, TickInputs{});
    EXPECT_EQ(session->picture.exposure.level, running->picture.exposure.level);
    EXPECT_EQ(session->picture.pixels, running->picture.pixels);
}

}  // namespace
}  // namespace varn
