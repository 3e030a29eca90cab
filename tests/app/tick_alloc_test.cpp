// Counts every allocation of the test program, to show that a tick in steady
// state (step, publication, colouring) allocates nothing: an allocation may wait
// on the heap's lock, and a tick must never wait.

#include <gtest/gtest.h>

#include <memory>

#include "app/tick.hpp"
#include "audio/audio_engine.hpp"
#include "scene/presets.hpp"
#include "app/session.hpp"
#include "sim/lab.hpp"
#include "support/counting_new.hpp"

namespace varn {
namespace {

TEST(TickAllocations, SteadyStateTicksAllocateNothing) {
    auto session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    prepareSession(*session);
    loadScene(*session, loadDemoScene);
    TickInputs inputs;
    // The first ticks size the snapshot and build what is kept from the walls.
    for (int n = 0; n < 3; ++n) onTick(*session, inputs);

    long during = 0;
    for (int n = 0; n < 200; ++n) {
        // The sliders and keys move as a person would; the walls stay.
        inputs.temperatureC = -20.0 + (n % 70);
        inputs.humidity = (n % 11) / 10.0;
        inputs.keys.right = n % 40 < 10;
        inputs.keys.down = n % 40 >= 20 && n % 40 < 25;
        setSourceTone(lab->scene.sources, static_cast<std::size_t>(n) % lab->scene.sources.size(), 220 + n, 0.5);
        const long before = countedAllocations();
        onTick(*session, inputs);
        during += countedAllocations() - before;
    }
    EXPECT_EQ(during, 0);

    // The counter works: a third source must grow the published copy.
    addSource(lab->scene.sources, 60, 60, 440, 0.5);
    const long before = countedAllocations();
    onTick(*session, inputs);
    EXPECT_GT(countedAllocations() - before, 0);
}

// The acoustic view's ticks too: the solver, the ears' queue and the level
// picture work in storage sized when the view was chosen, also while walls
// change and the atmosphere moves.
TEST(TickAllocations, SteadyAcousticTicksAllocateNothing) {
    auto session = std::make_unique<Session>();
    prepareSession(*session);
    loadScene(*session, loadDemoScene);
    setView(*session, ViewKind::AcousticLevel);
    TickInputs inputs;
    for (int n = 0; n < 3; ++n) onTick(*session, inputs);

    long during = 0;
    for (int n = 0; n < 30; ++n) {
        inputs.temperatureC = -20.0 + 2 * n;
        if (n % 10 == 5) paintWallCell(session->lab.scene.grid, 100 + n, 20, kGlass, 1.0);
        if (n == 20) setView(*session, ViewKind::AcousticPressure);
        const long before = countedAllocations();
        onTick(*session, inputs);
        during += countedAllocations() - before;
    }
    EXPECT_EQ(during, 0);
}

}  // namespace
}  // namespace varn
