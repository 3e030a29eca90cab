// Gains are computed once per 33.3 ms tick; a 1024-frame block must be ready
// within the 21.3 ms it plays for. Compare the medians with those budgets.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/gains.hpp"
#include "audio/mixer.hpp"
#include "audio/snapshot.hpp"
#include "scene/presets.hpp"
#include "sim/lab.hpp"

namespace {

using namespace varn;

// The Demo scene with its two sources, then more spread over the air cells
// of the room, so that most lines cross the wooden block or the frame.
void loadScatteredSources(Lab& lab, AudioEngine& audio, int sourceCount) {
    loadDemoScene(lab.scene);
    unsigned state = 12345u;
    while (static_cast<int>(lab.scene.sources.size()) < sourceCount) {
        state = state * 1103515245u + 12345u;
        const int x = static_cast<int>((state >> 8) % kGridWidth);
        const int y = static_cast<int>((state >> 20) % kGridHeight);
        if (lab.scene.grid[cellIndex(x, y)].isWall) continue;
        addSource(lab.scene.sources, x, y, 60.0 + (state % 1541), 0.05 + (state % 96) / 100.0);
    }
    lab.field.current.assign(kCellCount, 0.01);
    publishAudioSnapshot(lab, audio, 0.92);
}

void BM_SourceGains(benchmark::State& state) {
    auto lab = std::make_unique<Lab>();
    auto audio = std::make_unique<AudioEngine>();
    loadScatteredSources(*lab, *audio, static_cast<int>(state.range(0)));
    AudioSnapshot snapshot = audio->snapshot;
    refreshWallPassMap(audio->wallPass, lab->scene.grid);
    for (auto _ : state) {
        computeSourceGains(snapshot, audio->wallPass);
        benchmark::DoNotOptimize(snapshot.gains.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SourceGains)->Arg(2)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The whole publication of one step: pickup, then under SnapshotLock the
// source copy, the gains and the volume. The walls are unchanged, so their
// pass map is reused, as in every tick between edits.
void BM_PublishSnapshot(benchmark::State& state) {
    auto lab = std::make_unique<Lab>();
    auto audio = std::make_unique<AudioEngine>();
    loadScatteredSources(*lab, *audio, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        publishAudioSnapshot(*lab, *audio, 0.92);
        benchmark::ClobberMemory();
    }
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
}
BENCHMARK(BM_RenderBlock)->Arg(2)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
