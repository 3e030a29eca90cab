// One simulated second of the Demo scene in the acoustic view: 12 000 steps
// with the ears read after each. The figure that matters is CPU seconds per
// simulated second (cpu_s_per_simulated_s): at most 0.25 leaves room for the
// rest of the tick, 0.5 is the limit.
#include <benchmark/benchmark.h>

#include <vector>

#include "scene/presets.hpp"
#include "scene/scene.hpp"
#include "sim/acoustic_field.hpp"

namespace {

void runOneSecond(benchmark::State& state, varn::ScenePreset preset) {
    varn::Scene scene;
    preset(scene);
    varn::AcousticField field;
    varn::resetAcousticField(field);
    std::vector<float> ears(2 * varn::kAcousticStepsPerTick);
    // Warm up past the onset, so the sound fills the room as it would.
    for (int tick = 0; tick < 30; ++tick)
        varn::advanceAcousticField(field, scene, varn::kAcousticStepsPerTick, ears.data());
    for (auto _ : state) {
        for (int tick = 0; tick < varn::kAcousticStepRate / varn::kAcousticStepsPerTick; ++tick)
            varn::advanceAcousticField(field, scene, varn::kAcousticStepsPerTick, ears.data());
        benchmark::DoNotOptimize(ears.data());
    }
    // Iterations per CPU second, inverted: CPU seconds per simulated second.
    state.counters["cpu_s_per_simulated_s"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AcousticSecondDemo(benchmark::State& state) { runOneSecond(state, varn::loadDemoScene); }
// No walls: every cell of the absorbing border is worked, the most a scene costs.
void BM_AcousticSecondOpen(benchmark::State& state) { runOneSecond(state, varn::loadOpenScene); }
BENCHMARK(BM_AcousticSecondDemo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AcousticSecondOpen)->Unit(benchmark::kMillisecond);

}  // namespace
