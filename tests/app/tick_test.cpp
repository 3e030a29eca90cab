#include "app/tick.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/audio_engine.hpp"
#include "render/colourise.hpp"
#include "scene/presets.hpp"
#include "sim/lab.hpp"

namespace varn {
namespace {

// A lab as the program has it after start-up.
struct TickFixture : testing::Test {
    std::unique_ptr<Lab> lab = std::make_unique<Lab>();
    AudioEngine audio;

    TickFixture() {
        prepareLab(*lab);
    }
};

using Tick = TickFixture;

TEST_F(Tick, AsksForTheStatusBarOnEverySixthTick) {
    const std::vector<int> expectedCounter{1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1};
    for (std::size_t n = 0; n < expectedCounter.size(); ++n) {
        const TickRepaint repaint = onTick(*lab, audio, TickInputs{});
        EXPECT_TRUE(repaint.fieldView) << "tick " << n + 1;
        EXPECT_EQ(lab->statusRefreshCounter, expectedCounter[n]) << "tick " << n + 1;
        EXPECT_EQ(repaint.statusBar, expectedCounter[n] == 0) << "tick " << n + 1;
    }
}

TEST_F(Tick, FirstTickReplacesTheStartUpAtmosphereWithTheSliderValues) {
    ASSERT_EQ(lab->atmosphere.temperatureC, 18.0);
    ASSERT_EQ(lab->atmosphere.speedBoost, 3.0);
    onTick(*lab, audio, TickInputs{});
    EXPECT_EQ(lab->atmosphere.temperatureC, 17.8);
    EXPECT_EQ(lab->atmosphere.humidity, 0.7);
    EXPECT_EQ(lab->atmosphere.speedBoost, 3.6);

    TickInputs inputs;
    inputs.temperatureC = -12.5;
    inputs.humidity = 0.25;
    inputs.speedBoost = 21.0;
    inputs.volume = 0.4;
    onTick(*lab, audio, inputs);
    EXPECT_EQ(lab->atmosphere.temperatureC, -12.5);
    EXPECT_EQ(lab->atmosphere.humidity, 0.25);
    EXPECT_EQ(lab->atmosphere.speedBoost, 21.0);
    // The step that followed published this tick's values and volume.
    EXPECT_EQ(audio.snapshot.temperatureC, -12.5);
    EXPECT_EQ(audio.masterVolume.load(), 0.4);
}

TEST_F(Tick, WithoutAListenerKeysDoNothingButTheFieldStillSteps) {
    addSource(lab->sources, 60, 50, 440, 0.8);  // addSource alone places no listener
    TickInputs inputs;
    inputs.keys = MoveKeys{true, false, true, false};
    for (int n = 0; n < 3; ++n) onTick(*lab, audio, inputs);

    EXPECT_FALSE(lab->listener.present);
    EXPECT_EQ(lab->listener.x, 0.0);
    EXPECT_EQ(lab->listener.y, 0.0);
    const auto& field = lab->field.current;
    EXPECT_TRUE(std::any_of(field.begin(), field.end(), [](double p) { return p != 0.0; }));
    EXPECT_GT(lab->sources[0].samplePosition, 0.0);
    // Recoloured: no pixel is left at the black of the reset buffer.
    EXPECT_EQ(std::count(lab->pixels.begin(), lab->pixels.end(), 0u), 0);
}

TEST_F(Tick, MovesTheListenerBeforeTheStepThatPublishesIt) {
    placeListener(lab->listener, CellCoord{100, 50});
    TickInputs inputs;
    inputs.keys.right = true;
    onTick(*lab, audio, inputs);
    EXPECT_EQ(lab->listener.x, 101.0);
    EXPECT_EQ(audio.snapshot.listenerX, 101.0);
}

TEST_F(Tick, LeftAndRightTogetherDoNotMoveSideways) {
    placeListener(lab->listener, CellCoord{100, 50});
    TickInputs inputs;
    inputs.keys = MoveKeys{true, true, false, false};
    onTick(*lab, audio, inputs);
    EXPECT_EQ(lab->listener.x, 100.0);
    EXPECT_EQ(lab->listener.y, 50.0);

    inputs.keys.up = true;
    onTick(*lab, audio, inputs);
    EXPECT_EQ(lab->listener.x, 100.0);
    EXPECT_EQ(lab->listener.y, 49.0);
}

TEST_F(Tick, ColoursShowTheFieldThisTickComputed) {
    loadOpenScene(*lab, audio);
    for (int n = 0; n < 8; ++n) onTick(*lab, audio, TickInputs{});
    const PixelBuffer afterTick = lab->pixels;
    colouriseField(*lab);
    EXPECT_EQ(lab->pixels, afterTick);
}

TEST_F(Tick, MovementKeyMovesAtOnceAndKeepsOutOfWalls) {
    placeListener(lab->listener, CellCoord{100, 50});
    paintWallCell(lab->grid, 100, 51, 0, 1.0);
    onMovementKey(*lab, MoveKeys{false, true, false, false});
    EXPECT_EQ(lab->listener.x, 101.0);
    onMovementKey(*lab, MoveKeys{true, false, false, true});  // into the wall at (100, 51)
    EXPECT_EQ(lab->listener.x, 101.0);
    EXPECT_EQ(lab->listener.y, 50.0);
    EXPECT_EQ(lab->statusRefreshCounter, 0);  // a key is not a tick
}

}  // namespace
}  // namespace varn
