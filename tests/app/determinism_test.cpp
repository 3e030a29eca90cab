// Pins the exact bits of a few hundred ticks of two built-in scenes: the
// field, the picture and the sound. Any change of a single bit (a compiler
// flag that allows contraction, a reordered sum, a refactor that is not quite
// equivalent) fails here at once, in every build preset.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/session.hpp"
#include "app/step_with_sound.hpp"
#include "audio/mixer.hpp"
#include "support/fnv1a.hpp"

namespace varn {
namespace {

struct Pinned {
    const char* name;
    ScenePreset preset;
    std::uint64_t field;
    std::uint64_t picture;
    std::uint64_t sound;
};

TEST(Determinism, DemoAndOpenGiveThePinnedBitsAfter300Ticks) {
    const Pinned cases[] = {
        {"Demo", loadDemoScene, 0xb69cf19c4b3ffda4ull, 0x6fccecfa3cb231ddull, 0x3c265d815a67997aull},
        {"Open", loadOpenScene, 0x39b40279e3be3344ull, 0x1ffff65a26cc005bull, 0x9e9f49283729bec4ull},
    };
    for (const Pinned& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = std::make_unique<Session>();
        prepareSession(*session);
        loadScene(*session, c.preset);
        // A listener walking and sliders away from their start, so that
        // movement, atmosphere and volume all reach the bits.
        TickInputs inputs;
        inputs.temperatureC = 24.5;
        inputs.humidity = 0.45;
        inputs.speedBoost = 12.0;
        inputs.volume = 0.8;
        testing::Fnv1a sound;
        SoundPace pace;
        for (long long t = 1; t <= 300; ++t) {
            inputs.keys.up = t % 50 < 10;
            stepWithSound(*session, inputs, pace, [&](const std::int16_t* block) {
                sound.add(block, 2 * kBlockFrames * sizeof(std::int16_t));
                return true;
            });
        }
        testing::Fnv1a field, picture;
        const PressureField& current = session->lab.field.current;
        field.add(current.data(), current.size() * sizeof(double));
        const PixelBuffer& pixels = session->picture.pixels;
        picture.add(pixels.data(), pixels.size() * sizeof(std::uint32_t));
        std::printf("%s: field %016llx picture %016llx sound %016llx\n", c.name,
                    static_cast<unsigned long long>(field.h),
                    static_cast<unsigned long long>(picture.h),
                    static_cast<unsigned long long>(sound.h));
        EXPECT_EQ(field.h, c.field);
        EXPECT_EQ(picture.h, c.picture);
        EXPECT_EQ(sound.h, c.sound);
    }
}

}  // namespace
}  // namespace varn
