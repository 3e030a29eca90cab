// Loading a scene into a running session: the scene is replaced and what
// derives from it starts afresh.

#include "app/session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/tick.hpp"

namespace varn {
namespace {

// Also true for an empty container, which is why the test checks the sizes of the field and
// picture as well.
bool allZero(const auto& values) {
    return std::all_of(values.begin(), values.end(), [](auto v) { return v == 0; });
}

TEST(LoadScene, RestartsTheFieldPictureAndOscillatorsAndKeepsTheAtmosphere) {
    // The demo scene is in the list too, so loading the scene that is already running must restart
    // it just the same.
    const ScenePreset presets[] = {clearScene, loadOpenScene, loadRoomScene, loadCorridorScene,
                                   loadDemoScene};
    for (const ScenePreset preset : presets) {
        auto session = std::make_unique<Session>();
        prepareSession(*session);
        loadScene(*session, loadDemoScene);
        TickInputs inputs;
        inputs.temperatureC = -12.5;
        for (int n = 0; n < 20; ++n) onTick(*session, inputs);
        // Without sound in the field and colour in the picture beforehand, the zero checks after
        // the load would prove nothing.
        ASSERT_FALSE(allZero(session->lab.field.current));
        ASSERT_FALSE(allZero(session->picture.pixels));
        // Cleared so that the request seen below can come only from the second load.
        session->audio.phaseResetRequested = false;

        loadScene(*session, preset);
        const Lab& lab = session->lab;
        EXPECT_TRUE(allZero(lab.field.previous) && allZero(lab.field.current) &&
                    allZero(lab.field.next));
        EXPECT_TRUE(allZero(session->picture.pixels));
        EXPECT_EQ(lab.field.current.size(), static_cast<std::size_t>(kCellCount));
        EXPECT_EQ(session->picture.pixels.size(), static_cast<std::size_t>(kCellCount));
        EXPECT_TRUE(session->audio.phaseResetRequested);
        // The temperature arrived through the tick inputs and must outlive the scene that was
        // replaced.
        EXPECT_EQ(lab.scene.atmosphere.temperatureC, -12.5);
        for (const SoundSource& s : lab.scene.sources) EXPECT_EQ(s.samplePosition, 0.0);
    }
}

}  // namespace
}  // namespace varn
