// The whole tick on the Demo scene, and the colouriser alone, against the
// 33.3 ms timer period. `of_budget` is the fraction of that period one call
// takes; run with the default repetitions the report shows the median.

#include <benchmark/benchmark.h>

#include <memory>

#include "app/tick.hpp"
#include "audio/audio_engine.hpp"
#include "render/colourise.hpp"
#include "scene/presets.hpp"
#include "sim/lab.hpp"

namespace {

using namespace varn;

constexpr double kTickSeconds = 1.0 / 30.0;

void setBudget(benchmark::State& state, double seconds) {
    state.counters["of_budget"] = benchmark::Counter(
        seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Start-up as the program does it, then the Demo scene and a second of ticks
// so the field is no longer all zero.
void startDemo(Lab& lab, AudioEngine& audio) {
    fillEmpty(lab.grid);
    resetBuffers(lab.field, lab.pixels);
    buildToneTable(lab.tone);
    loadDemoScene(lab, audio);
    for (int n = 0; n < 30; ++n) onTick(lab, audio, TickInputs{});
}

void BM_DemoTick(benchmark::State& state) {
    auto lab = std::make_unique<Lab>();
    auto audio = std::make_unique<AudioEngine>();
    startDemo(*lab, *audio);
    const TickInputs inputs;
    for (auto _ : state) {
        benchmark::DoNotOptimize(onTick(*lab, *audio, inputs));
        benchmark::ClobberMemory();
    }
    setBudget(state, kTickSeconds);
}
BENCHMARK(BM_DemoTick)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ColouriseField(benchmark::State& state) {
    auto lab = std::make_unique<Lab>();
    auto audio = std::make_unique<AudioEngine>();
    // The Open scene's 440 Hz source lights the field, so the air cells take
    // the ramp's full path rather than the silent corner.
    fillEmpty(lab->grid);
    resetBuffers(lab->field, lab->pixels);
    buildToneTable(lab->tone);
    loadOpenScene(*lab, *audio);
    for (int n = 0; n < 60; ++n) onTick(*lab, *audio, TickInputs{});
    for (auto _ : state) {
        colouriseField(*lab);
        benchmark::DoNotOptimize(lab->pixels.data());
        benchmark::ClobberMemory();
    }
    setBudget(state, kTickSeconds);
}
BENCHMARK(BM_ColouriseField)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
