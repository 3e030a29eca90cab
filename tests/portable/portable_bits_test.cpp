// Every built-in scene run for a few hundred ticks with its sound, on every
// vector path this machine has, against the bits an x86-64 build gives: the
// field, the picture, the picture of the waves and the sound. A build for
// another processor runs its plain path here and must give the same bits; so
// must any compiler flag or library that changes a rounding.
//
// With VARN_PORTABLE_DUMP=<directory> each run also writes its raw values
// there (<case>-<path>.field, .picture, .waves, .sound), to find out where
// and by how much two builds differ.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/session.hpp"
#include "app/tick.hpp"
#include "audio/mixer.hpp"
#include "render/colourise.hpp"
#include "support/fnv1a.hpp"
#include "support/simd_levels.hpp"

namespace varn {
namespace {

struct Bits {
    std::uint64_t field;
    std::uint64_t picture;
    std::uint64_t waves;
    std::uint64_t sound;
};

struct PinnedScene {
    const char* name;
    ScenePreset preset;
    // Every source to a loud tone that is no multiple of the 30 ticks a
    // second: at 330 Hz, say, the field's drive samples its sine at one
    // phase, next to zero, and the field stays nearly still.
    bool retuned;
    bool visibleWaves;  // the field driven and drawn as the visible-waves view
    Bits x86;           // as an x86-64 build gives them, on each of its paths
};

template <typename T>
std::uint64_t hashOf(const std::vector<T>& values) {
    testing::Fnv1a h;
    h.add(values.data(), values.size() * sizeof(T));
    return h.h;
}

template <typename T>
void dump(const std::string& path, const std::vector<T>& values) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
    ASSERT_TRUE(out.good()) << path;
}

constexpr int kTicks = 240;

Bits run(const PinnedScene& scene, SimdLevel level) {
    auto session = std::make_unique<Session>();
    prepareSession(*session);
    loadScene(*session, scene.preset);
    SourceList& sources = session->lab.scene.sources;
    for (std::size_t i = 0; scene.retuned && i < sources.size(); ++i) setSourceTone(sources, i, 437.0 + 61.0 * i, 1.0);
    setView(*session, scene.visibleWaves ? ViewKind::VisibleWaves : ViewKind::HeatMap);
    FieldPicture waves;
    resetPicture(waves);
    // A listener walking and the sliders moving, so that movement, the
    // atmosphere (through the speed of sound, the gains' exp and the step)
    // and the volume all reach the bits.
    TickInputs inputs;
    inputs.volume = 0.85;
    std::vector<std::int16_t> sound;
    std::vector<std::int16_t> block(2 * kBlockFrames);
    long long blocks = 0;
    for (long long t = 1; t <= kTicks; ++t) {
        inputs.keys.left = t % 60 < 12;
        inputs.keys.down = t % 45 < 6;
        inputs.temperatureC = -10.0 + 0.25 * static_cast<double>(t);
        inputs.humidity = 0.2 + 0.003 * static_cast<double>(t);
        inputs.speedBoost = static_cast<double>(t % 40);
        onTick(*session, inputs);
        colouriseWaves(session->lab, waves);
        while (blocks * kBlockFrames < t * 1600) {
            renderAudioBlock(session->audio, block.data(), kBlockFrames, kStreamSampleRate);
            sound.insert(sound.end(), block.begin(), block.end());
            ++blocks;
        }
    }
    std::vector<double> field(session->lab.field.previous.begin(), session->lab.field.previous.end());
    field.insert(field.end(), session->lab.field.current.begin(), session->lab.field.current.end());
    std::vector<std::uint32_t> picture(session->picture.pixels.begin(), session->picture.pixels.end());
    std::vector<std::uint32_t> wavePixels(waves.pixels.begin(), waves.pixels.end());
    if (const char* dir = std::getenv("VARN_PORTABLE_DUMP")) {
        const std::string stem = std::string(dir) + "/" + scene.name + "-" + simdLevelName(level);
        dump(stem + ".field", field);
        dump(stem + ".picture", picture);
        dump(stem + ".waves", wavePixels);
        dump(stem + ".sound", sound);
    }
    // The exposure is part of what the next wave picture shows.
    testing::Fnv1a wavesHash;
    wavesHash.add(wavePixels.data(), wavePixels.size() * sizeof(std::uint32_t));
    wavesHash.add(&waves.exposure.level, sizeof(double));
    return {hashOf(field), hashOf(picture), wavesHash.h, hashOf(sound)};
}

TEST(PortableBits, EveryBuiltInSceneGivesTheX86BitsOnEveryPath) {
    PinnedScene scenes[] = {
        {"Demo", loadDemoScene, false, false,
         {0xf7bd7c4fbf9e936aull, 0x6fccecfa3cb231ddull, 0xe8c10de184b54f7dull, 0x8b9ef0edf0ec03d1ull}},
        {"Open", loadOpenScene, false, false,
         {0x777b4e11316c1341ull, 0x56d7fed6992d69a7ull, 0x65c7f6cd8a518f76ull, 0x6317bff849eeb02aull}},
        {"Room", loadRoomScene, true, false,
         {0x95d67db86f9e2684ull, 0x62b3587f0c816584ull, 0xd963cd7799561400ull, 0x68b4ef2318a075bfull}},
        {"Corridor", loadCorridorScene, true, true,
         {0x8c933b582bc30c20ull, 0xdbbb1560097fc696ull, 0x1047784f1d8f6019ull, 0x6c3caff9828967c2ull}},
        {"DemoWaves", loadDemoScene, true, true,
         {0x0d9fd63764c3f262ull, 0x0c4cb9e4452854a5ull, 0xfbdc28516cb32063ull, 0xafc2a2ede3cd2b68ull}},
    };
#ifdef __EMSCRIPTEN__
    // The visible-waves drive takes the C library's sine and cosine each tick;
    // emscripten's (musl's) differ from glibc's in the last bit for some
    // arguments: the field of these two scenes is pinned as WebAssembly
    // gives it, at most 1.2e-15 from the x86 values (field peak 0.88);
    // their pictures and sound are still the x86 bits.
    scenes[3].x86.field = 0xf6db90f7c9b3e713ull;
    scenes[4].x86.field = 0x09f2b08e45913d59ull;
#endif
    test::forEachSimdLevel([&](SimdLevel level) {
        for (const PinnedScene& scene : scenes) {
            SCOPED_TRACE(scene.name);
            const Bits got = run(scene, level);
            std::printf("%s, %s: field %016llx picture %016llx waves %016llx sound %016llx\n", scene.name,
                        simdLevelName(level), static_cast<unsigned long long>(got.field),
                        static_cast<unsigned long long>(got.picture), static_cast<unsigned long long>(got.waves),
                        static_cast<unsigned long long>(got.sound));
            EXPECT_EQ(got.field, scene.x86.field);
            EXPECT_EQ(got.picture, scene.x86.picture);
            EXPECT_EQ(got.waves, scene.x86.waves);
            EXPECT_EQ(got.sound, scene.x86.sound);
        }
    });
}

}  // namespace
}  // namespace varn
