// Gains are computed once per 33.3 ms tick; a 1024-frame block must be ready
// within the 21.3 ms it plays for. `of_budget` is the fraction of the budget
// one call takes; run with the default repetitions the report shows the median.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/gains.hpp"
#include "audio/mixer.hpp"
#include "audio/snapshot.hpp"
#include "app/session.hpp"
#include "app/tick.hpp"
#include "scene/presets.hpp"
#include "sim/lab.hpp"

namespace {

using namespace varn;

constexpr double kTickSeconds = 1.0 / 30.0;
constexpr double kBlockSeconds = static_cast<double>(kBlockFrames) / kStreamSampleRate;

void setBudget(benchmark::State& state, double seconds) {
    state.counters["of_budget"] = benchmark::Counter(
        seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Adds sources to the Demo scene's two, spread over the air cells of the
// room, so that most lines to the listener cross the wooden block or the frame.
void scatterSources(Scene& scene, int sourceCount) {
    unsigned state = 12345u;
    while (static_cast<int>(scene.sources.size()) < sourceCount) {
        state = state * 1103515245u + 12345u;
        const int x = static_cast<int>((state >> 8) % kGridWidth);
        const int y = static_cast<int>((state >> 20) % kGridHeight);
        if (scene.grid[cellIndex(x, y)].isWall) continue;
        addSource(scene.sources, x, y, 60.0 + (state % 1541), 0.05 + (state % 96) / 100.0);
    }
}

void loadScatteredSources(Lab& lab, AudioEngine& audio, int sourceCount) {
    loadDemoScene(lab.scene);
    scatterSources(lab.scene, sourceCount);
    lab.field.current.assign(kCellCount, 0.01);
    publishAudioSnapshot(lab, audio, 0.92);
}

void BM_SourceGains(benchmark::State& state) {
    auto lab = std::make_unique<Lab>();
    auto audio = std::make_unique<AudioEngine>();
    loadScatteredSources(*lab, *audio, static_cast<int>(state.range(0)));
    AudioSnapshot snapshot = audio->publisher.lastPublished();
    WallPassMap walls;
    refreshWallPassMap(walls, lab->scene.grid);
    TracedLines lines;
    for (auto _ : state) {
        computeSourceGains(snapshot, walls, lines);
        benchmark::DoNotOptimize(snapshot.gains.data());
        benchmark::ClobberMemory();
    }
    setBudget(state, kTickSeconds);
}
BENCHMARK(BM_SourceGains)->Arg(2)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The whole publication of one step: pickup, the source copy, the gains, the
// handover and the volume. The walls are unchanged, so their
// pass map is reused, as in every tick between edits.
void BM_PublishSnapshot(benchmark::State& state) {
    auto lab = std::make_unique<Lab>();
    auto audio = std::make_unique<AudioEngine>();
    loadScatteredSources(*lab, *audio, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        publishAudioSnapshot(*lab, *audio, 0.92);
        benchmark::ClobberMemory();
    }
    setBudget(state, kTickSeconds);
}
BENCHMARK(BM_PublishSnapshot)->Arg(2)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_RenderBlock(benchmark::State& state) {
    auto lab = std::make_unique<Lab>();
    auto audio = std::make_unique<AudioEngine>();
    loadScatteredSources(*lab, *audio, static_cast<int>(state.range(0)));
    std::vector<std::int16_t> out(2 * kBlockFrames);
    for (auto _ : state) {
        renderAudioBlock(*audio, out.data(), kBlockFrames, kStreamSampleRate);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setBudget(state, kBlockSeconds);
}
BENCHMARK(BM_RenderBlock)->Arg(2)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// One tick of the Demo scene with scattered sources (field step and source
// drive, publication with the gains, the picture) and the sound it pays
// for: 1600 frames, a tick's worth at 48 kHz, mixed on this thread. In the
// program the mixing runs on the audio thread, but both share the processor.
void BM_TickWithSound(benchmark::State& state) {
    constexpr int kTickFrames = kStreamSampleRate / 30;
    auto session = std::make_unique<Session>();
    prepareSession(*session);
    loadScene(*session, loadDemoScene);
    scatterSources(session->lab.scene, static_cast<int>(state.range(0)));
    const TickInputs inputs;
    std::vector<std::int16_t> out(2 * kTickFrames);
    for (int n = 0; n < 30; ++n) {
        onTick(*session, inputs);
        renderAudioBlock(session->audio, out.data(), kTickFrames, kStreamSampleRate);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(onTick(*session, inputs));
        renderAudioBlock(session->audio, out.data(), kTickFrames, kStreamSampleRate);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setBudget(state, kTickSeconds);
}
BENCHMARK(BM_TickWithSound)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
