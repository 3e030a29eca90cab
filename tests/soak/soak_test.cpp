// Ten simulated minutes of every scene with a person's edits every 100 ticks
// and the sound rendered at the pace of simulated time, as varn-headless does
// it. Memory after the warm-up must not grow, the field must stay finite, and
// two runs with the same seed must give the same bits.
//
// The whole run is 18000 ticks per scene; under a sanitizer it is 1800 unless
// VARN_SOAK_TICKS says otherwise. Full length under ASan:
//   VARN_SOAK_TICKS=18000 ctest --preset asan -L soak
// VARN_SEED picks the edits (a failure prints the seed it used).

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/cell_menu_model.hpp"
#include "support/fake_controls.hpp"
#include "app/interaction_state.hpp"
#include "app/pointer_tools.hpp"
#include "app/session.hpp"
#include "app/step_with_sound.hpp"
#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "invariants/lab_invariants.hpp"
#include "render/field_geometry.hpp"
#include "support/fnv1a.hpp"
#include "scene/presets.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

// Every allocation of the program is counted, with the bytes it holds, so
// that what is alive at any moment can be compared with what was alive then.
namespace {
std::atomic<long long> liveBlocks{0};
std::atomic<long long> liveBytes{0};
std::atomic<long long> allocations{0};

__attribute__((noinline)) void* countedAlloc(std::size_t size) noexcept {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        allocations.fetch_add(1, std::memory_order_relaxed);
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
        liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    }
    return p;
}
__attribute__((noinline)) void countedFree(void* p) noexcept {
    if (p == nullptr) return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace varn {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long long kDefaultTicks = 1800;
#else
constexpr long long kDefaultTicks = 18000;
#endif
constexpr int kEditEvery = 100;
// Keeps the scene's own size bounded, so that what grows can only be a leak.
constexpr std::size_t kSoakSourceLimit = 8;

long long soakTicks() {
    const char* text = std::getenv("VARN_SOAK_TICKS");
    return text != nullptr && *text != '\0' ? std::atoll(text) : kDefaultTicks;
}

std::uint64_t soakSeed(int scene) {
    const char* text = std::getenv("VARN_SEED");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10)
                                            : 20261216u + static_cast<std::uint64_t>(scene);
}

using testing::Fnv1a;

struct SoakResult {
    std::uint64_t hash = 0;
    long long ticks = 0;
    long long blocks = 0;
    int edits = 0;
    long long warmBytes = 0, warmBlocks = 0;  // the most alive during the warm-up
    long long maxBytes = 0, maxBlocks = 0;    // the most alive at any tick after it
    long long allocationsAfterWarmUp = 0;
    std::string failure;
};


struct Soak {
    Session session;
    Lab& lab = session.lab;
    AudioEngine& audio = session.audio;
    InteractionState interaction;
    ViewGeometry view;
    testing::FakeControls controls;
    TickInputs inputs;
    std::mt19937_64 rng;

    explicit Soak(std::uint64_t seed) : rng(seed) {}

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // Anywhere in the window and a little beyond it.
    int px() { return pick(-40, 1300); }
    int py() { return pick(-40, 860); }

    void gesture(int tool) {
        controls.toolSelection = tool;
        controls.materialSelection = pick(-1, 3);
        controls.sliderPositions[kThicknessSlider] = pick(0, 100);
        controls.sliderPositions[kFreqSlider] = pick(0, 100);
        controls.sliderPositions[kAmpSlider] = pick(0, 100);
        // Short presses near the field's middle, so that rectangles stay rooms, not floods.
        const int x0 = pick(250, 1280), y0 = pick(80, 800);
        onPointerDown(lab.scene, interaction, view, controls, x0, y0);
        const int moves = pick(0, 12);
        for (int i = 0; i < moves; ++i)
            onPointerMove(lab.scene, interaction, view, controls, x0 + pick(-60, 60), y0 + pick(-60, 60));
        onPointerUp(lab.scene, interaction, view, controls, x0 + pick(-80, 80), y0 + pick(-80, 80));
    }

    void edit() {
        switch (pick(0, 8)) {
            case 0: gesture(0); break;  // wall rectangle
            case 1: gesture(1); break;  // freehand
            case 2: gesture(2); break;  // eraser
            case 3:
                if (lab.scene.sources.size() < kSoakSourceLimit) {
                    gesture(3);
                    break;
                }
                [[fallthrough]];
            case 4: {
                // The menu on a source's cell, or anywhere: delete or retune it.
                CellCoord cell{pick(0, kGridWidth - 1), pick(0, kGridHeight - 1)};
                if (!lab.scene.sources.empty() && pick(0, 1)) {
                    const SoundSource& s = lab.scene.sources[pick(0, static_cast<int>(lab.scene.sources.size()) - 1)];
                    cell = CellCoord{static_cast<int>(s.x), static_cast<int>(s.y)};
                }
                const CellMenu menu = buildCellMenu(lab.scene, cell);
                if (!menu.items.empty())
                    applyCellMenuCommand(lab.scene, menu, menu.items[pick(0, static_cast<int>(menu.items.size()) - 1)].id,
                                         controls);
                break;
            }
            case 5: gesture(4); break;  // listener
            case 6:
                for (int id : {kTemperatureSlider, kHumiditySlider, kBoostSlider, kVolumeSlider})
                    controls.sliderPositions[id] = pick(0, 100);
                break;
            case 7: {
                const int bits = pick(0, 15);
                inputs.keys = MoveKeys{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
                break;
            }
            default: audio.muted.store(!audio.muted.load()); break;
        }
        inputs = tickInputsFrom(controls, inputs.keys);
    }
};

SoakResult soak(ScenePreset load, std::uint64_t seed, long long ticks) {
    SoakResult result;
    auto run = std::make_unique<Soak>(seed);
    Lab& lab = run->lab;
    prepareSession(run->session);

    Fnv1a hash;
    std::vector<std::int16_t> block(2 * kBlockFrames);
    // The largest scenes first: what the tick keeps per wall cell and per
    // source then reaches its largest size before the warm-up ends, so that
    // later growth can only be a leak. Walls everywhere, then a checkerboard
    // (the most air cells beside walls), then the most sources.
    auto step = [&] {
        onTick(run->session, run->inputs);
        renderAudioBlock(run->audio, block.data(), kBlockFrames, kStreamSampleRate);
    };
    for (int pattern = 0; pattern < 2; ++pattern) {
        for (int y = 0; y < kGridHeight; ++y)
            for (int x = 0; x < kGridWidth; ++x)
                if (pattern == 0 || (x + y) % 2 == 0) paintWallCell(lab.scene.grid, x, y, (x + y) % 3, 0.5);
                else eraseWallCell(lab.scene.grid, x, y);
        step();
    }
    fillEmpty(lab.scene.grid);
    for (std::size_t i = 0; i < kSoakSourceLimit; ++i)
        placeSource(lab.scene.sources, lab.scene.listener, CellCoord{20 + 10 * static_cast<int>(i), 50}, 440, 1);
    step();
    loadScene(run->session, load);

    const long long warmUp = ticks / 10;
    auto fail = [&](const std::string& what, long long t) {
        result.failure = what + " at tick " + std::to_string(t) + " (VARN_SEED=" + std::to_string(seed) + ")";
    };
    SoundPace pace;
    for (long long t = 1; t <= ticks; ++t) {
        if (t % kEditEvery == 0) {
            run->edit();
            ++result.edits;
        }
        std::string bad;
        stepWithSound(run->session, run->inputs, pace, [&](const std::int16_t* block) {
            hash.add(block, 2 * kBlockFrames * sizeof block[0]);
            bad = invariants::checkBlock(block, 2 * kBlockFrames, run->audio.peakLevel.load());
            return bad.empty();
        });
        result.blocks = pace.blocks;
        if (bad.empty()) bad = invariants::checkScene(lab);
        if (bad.empty()) bad = invariants::checkFieldAfterStep(lab);
        if (!bad.empty()) return fail(bad, t), result;
        if (t <= warmUp) {
            result.warmBytes = std::max(result.warmBytes, liveBytes.load());
            result.warmBlocks = std::max(result.warmBlocks, liveBlocks.load());
            if (t == warmUp) result.allocationsAfterWarmUp = -allocations.load();
        } else {
            result.maxBytes = std::max(result.maxBytes, liveBytes.load());
            result.maxBlocks = std::max(result.maxBlocks, liveBlocks.load());
        }
    }
    result.allocationsAfterWarmUp += allocations.load();
    hash.add(lab.field.current.data(), lab.field.current.size() * sizeof(double));
    hash.add(run->session.picture.pixels.data(), run->session.picture.pixels.size() * sizeof(std::uint32_t));
    result.hash = hash.h;
    result.ticks = ticks;
    return result;
}

struct SoakScene {
    const char* name;
    ScenePreset load;
    int number;
};

// Test names and failures show the scene's name.
void PrintTo(const SoakScene& scene, std::ostream* os) { *os << scene.name; }

class Soak10Minutes : public ::testing::TestWithParam<SoakScene> {};

TEST_P(Soak10Minutes, MemoryStaysFlatTheFieldFiniteAndTheRunRepeatable) {
    const long long ticks = soakTicks();
    const std::uint64_t seed = soakSeed(GetParam().number);
    const SoakResult first = soak(GetParam().load, seed, ticks);
    ASSERT_EQ(first.failure, "");
    const SoakResult second = soak(GetParam().load, seed, ticks);
    ASSERT_EQ(second.failure, "");

    EXPECT_EQ(first.hash, second.hash) << "two runs with VARN_SEED=" << seed << " differ";
    EXPECT_EQ(first.blocks, ticks * kFramesPerTick / kBlockFrames + (ticks * kFramesPerTick % kBlockFrames != 0));
    EXPECT_GE(first.edits, static_cast<int>(ticks / kEditEvery));
    // After the warm-up, which held the largest scenes, nothing may pile up:
    // a leak of one small block per tick would be thousands of blocks here,
    // and a list that grows every tick tens of kilobytes.
    for (const SoakResult* r : {&first, &second}) {
        EXPECT_LE(r->maxBlocks - r->warmBlocks, 16) << "blocks alive grew after the warm-up";
        EXPECT_LE(r->maxBytes - r->warmBytes, 16 * 1024) << "bytes alive grew after the warm-up";
    }
    std::printf("%s: %lld ticks, %lld blocks, %d edits, seed %llu; alive during warm-up at most %lld "
                "bytes in %lld blocks, after it at most %lld bytes in %lld blocks; %lld allocations "
                "after warm-up; hash %016llx\n",
                GetParam().name, ticks, first.blocks, first.edits, static_cast<unsigned long long>(seed),
                first.warmBytes, first.warmBlocks, first.maxBytes, first.maxBlocks,
                first.allocationsAfterWarmUp, static_cast<unsigned long long>(first.hash));
}

INSTANTIATE_TEST_SUITE_P(EveryScene, Soak10Minutes,
                         ::testing::Values(SoakScene{"Clear", clearScene, 0}, SoakScene{"Open", loadOpenScene, 1},
                                           SoakScene{"Room", loadRoomScene, 2},
                                           SoakScene{"Corridor", loadCorridorScene, 3},
                                           SoakScene{"Demo", loadDemoScene, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varn
