// One thread publishes snapshots while another renders blocks: every block
// must work from one whole snapshot, never parts of two.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/gains.hpp"
#include "support/gains_from_grid.hpp"
#include "audio/mixer.hpp"
#include "audio/snapshot.hpp"
#include "sim/lab.hpp"

namespace varn {
namespace {

// Every published value is derived from the generation number g, which the
// snapshot carries as its temperature.
int sourceCount(int g) { return 1 + g % 7; }
bool hasListener(int g) { return g % 3 != 0; }
double listenerX(int g) { return 5 + g % 180; }
double humidity(int g) { return (g % 100) / 100.0; }
double pressure(int g) { return (g % 1000) * 1e-3; }
SoundSource sourceOf(int g, int j) {
    return SoundSource{static_cast<double>(3 + (g * 7 + j * 13) % 185), static_cast<double>(2 + (g + j) % 110),
                       60.0 + (g + 31 * j) % 1500, 0.05 + 0.1 * j, 0.0, static_cast<double>(g)};
}

void setGeneration(Lab& lab, int g) {
    lab.scene.atmosphere = Atmosphere{static_cast<double>(g), humidity(g), 3.0};
    lab.scene.listener = Listener{hasListener(g), listenerX(g), 58};
    lab.scene.sources.clear();
    for (int j = 0; j < sourceCount(g); ++j) lab.scene.sources.push_back(sourceOf(g, j));
    // The five cells the pickup reads.
    for (int c = -2; c <= 2; ++c) lab.field.current[cellIndex(static_cast<int>(listenerX(g)) + c, 58)] = pressure(g);
}

// Returns an empty string when the copy is one whole snapshot of generation g.
std::string inconsistency(const AudioSnapshot& s, const WallGrid& grid) {
    const int g = static_cast<int>(s.temperatureC);
    if (s.temperatureC != g) return "temperature";
    if (s.humidity != humidity(g)) return "humidity";
    if (s.listenerPresent != hasListener(g)) return "listener presence";
    // Absent every third generation: the position of the one before stays.
    if (s.listenerX != listenerX(s.listenerPresent ? g : g - 1)) return "listener x";
    const double pickup = s.listenerPresent ? pressure(g) : 0.0;
    if (std::abs(s.pickupLeft - pickup) > 1e-12 || std::abs(s.pickupRight - pickup) > 1e-12) return "pickup";
    if (s.sources.size() != static_cast<std::size_t>(sourceCount(g))) return "source count";
    for (int j = 0; j < sourceCount(g); ++j) {
        const SoundSource want = sourceOf(g, j);
        const SoundSource& got = s.sources[j];
        if (got.x != want.x || got.y != want.y || got.frequency != want.frequency ||
            got.amplitude != want.amplitude || got.samplePosition != want.samplePosition)
            return "source " + std::to_string(j);
    }
    AudioSnapshot expected = s;
    computeSourceGains(expected, grid);
    if (s.gains.size() != expected.gains.size()) return "gain count";
    for (std::size_t j = 0; j < s.gains.size(); ++j)
        if (s.gains[j].left != expected.gains[j].left || s.gains[j].right != expected.gains[j].right)
            return "gain " + std::to_string(j);
    return "";
}

TEST(AudioRace, EveryBlockMixesOneWholeSnapshot) {
    Lab lab;
    AudioEngine audio;
    for (int y = 20; y <= 90; ++y) paintWallCell(lab.scene.grid, 100, y, 0, 1.2);
    for (int x = 30; x <= 60; ++x) paintWallCell(lab.scene.grid, x, 40, 1, 0.35);
    const WallGrid grid = lab.scene.grid;  // the checker's own copy; nobody edits walls here

    setGeneration(lab, 1);
    publishAudioSnapshot(lab, audio, 0.5);

    // The publisher runs until the renderer has seen plenty of distinct
    // generations, so the two threads overlap however they are scheduled.
    constexpr int kGenerationsToSee = 40;
    constexpr int kMaxGenerations = 200000;
    std::atomic<int> generationsSeen{0};
    std::atomic<int> lastPublished{1};
    std::atomic<bool> published{false};
    std::atomic<bool> rendererDone{false};
    std::thread publisher([&] {
        for (int g = 2; g <= kMaxGenerations && generationsSeen.load() < kGenerationsToSee && !rendererDone.load(); ++g) {
            setGeneration(lab, g);
            if (g % 50 == 0) audio.phaseResetRequested = true;  // as a scene clear does
            audio.muted = g % 11 == 0;
            publishAudioSnapshot(lab, audio, (g % 100) / 100.0);
            lastPublished = g;
        }
        published = true;
    });

    std::vector<std::int16_t> out(2 * 128);
    int blocks = 0;
    int lastGeneration = 0;
    std::string failure;
    while (failure.empty() && (!published.load() || blocks < 50)) {
        renderAudioBlock(audio, out.data(), 128, kStreamSampleRate);
        ++blocks;
        const AudioSnapshot& copy = audio.audioThreadState.current();
        failure = inconsistency(copy, grid);
        const int g = static_cast<int>(copy.temperatureC);
        if (g < lastGeneration) failure = "went back in time";
        if (g != lastGeneration) ++generationsSeen;
        lastGeneration = g;
        if (audio.audioThreadState.phases().size() != copy.sources.size()) failure = "phases not sized to the copy";
        const double peak = audio.peakLevel.load();
        if (!(peak >= 0.0 && peak <= 30000.0 / 32760.0)) failure = "peak level";
    }
    rendererDone = true;
    publisher.join();
    EXPECT_EQ(failure, "") << "block " << blocks;
    EXPECT_GE(generationsSeen.load(), kGenerationsToSee);

    // After the last publication the next block sees exactly the last generation.
    renderAudioBlock(audio, out.data(), 128, kStreamSampleRate);
    EXPECT_EQ(audio.audioThreadState.current().temperatureC, lastPublished.load());
}

}  // namespace
}  // namespace varn
