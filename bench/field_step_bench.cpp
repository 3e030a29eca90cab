// One field step on the start-up scene, against the 33.3 ms tick budget.
#include <benchmark/benchmark.h>

#include "audio/audio_engine.hpp"
#include "audio/snapshot.hpp"
#include "scene/presets.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"
#include "sim/source_drive.hpp"

namespace {

constexpr double kTickBudgetSeconds = 1.0 / 30.0;
constexpr int kInteriorCells = (varn::kGridWidth - 2) * (varn::kGridHeight - 2);
constexpr int kWarmUpSteps = 300;  // ten seconds of simulated time

void addBudgetCounter(benchmark::State& state) {
    // Time per step as a percentage of the tick budget: the library reports
    // 1 / (value * steps / seconds) = seconds per step / (budget / 100). The
    // console shows it with an "s" suffix, as for every inverted rate.
    state.counters["budget_percent"] = benchmark::Counter(
        kTickBudgetSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
}

void addBudgetCounters(benchmark::State& state) {
    addBudgetCounter(state);
    state.counters["cell_updates_per_s"] =
        benchmark::Counter(kInteriorCells, benchmark::Counter::kIsIterationInvariantRate);
}

// The step and the publication of its audio snapshot, as the tick runs them.
void BM_StepFieldDemo(benchmark::State& state) {
    varn::Lab lab;
    varn::AudioEngine audio;
    varn::buildToneTable(lab.tone);
    varn::loadDemoScene(lab.scene);
    auto step = [&] {
        varn::advanceField(lab, varn::kTickDt);
        varn::publishAudioSnapshot(lab, audio, 0.92);
    };
    for (int i = 0; i < kWarmUpSteps; ++i) step();

    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(lab.field.current.data());
    }
    addBudgetCounters(state);
}
BENCHMARK(BM_StepFieldDemo)->Unit(benchmark::kMicrosecond);

// The field part alone, to see what publication adds.
void BM_AdvanceFieldDemo(benchmark::State& state) {
    varn::Lab lab;
    varn::buildToneTable(lab.tone);
    varn::loadDemoScene(lab.scene);
    for (int i = 0; i < kWarmUpSteps; ++i) varn::advanceField(lab, varn::kTickDt);

    for (auto _ : state) {
        varn::advanceField(lab, varn::kTickDt);
        benchmark::DoNotOptimize(lab.field.current.data());
    }
    addBudgetCounters(state);
}
BENCHMARK(BM_AdvanceFieldDemo)->Unit(benchmark::kMicrosecond);

// The source drive alone for many sources spread over the room, each read
// from the tone table at its own speed.
void BM_DriveManySources(benchmark::State& state) {
    auto lab = std::make_unique<varn::Lab>();
    varn::buildToneTable(lab->tone);
    varn::loadDemoScene(lab->scene);
    unsigned seed = 12345u;
    while (static_cast<int>(lab->scene.sources.size()) < state.range(0)) {
        seed = seed * 1103515245u + 12345u;
        const int x = static_cast<int>((seed >> 8) % varn::kGridWidth);
        const int y = static_cast<int>((seed >> 20) % varn::kGridHeight);
        varn::addSource(lab->scene.sources, x, y, 60.0 + (seed % 1541), 0.05 + (seed % 96) / 100.0);
    }
    for (auto _ : state) {
        varn::driveSources(*lab, varn::kTickDt, varn::SourceDrive::Tone);
        benchmark::DoNotOptimize(lab->field.next.data());
    }
    addBudgetCounter(state);
}
BENCHMARK(BM_DriveManySources)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
