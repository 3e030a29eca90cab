// One second of the acoustic view's sound: 12 000 solver steps of both ears
// upsampled to 48 kHz and queued, as the stepping thread does it. `of_budget`
// is the fraction of that second one call takes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/field_sound.hpp"

namespace {

using namespace varn;

constexpr int kStepsPerSecond = 12000;

void BM_FieldSoundPush(benchmark::State& state) {
    std::vector<float> ears(2 * kStepsPerSecond);
    for (int i = 0; i < kStepsPerSecond; ++i) {
        ears[2 * i] = static_cast<float>(std::sin(0.05 * i));
        ears[2 * i + 1] = static_cast<float>(0.5 * std::sin(0.031 * i));
    }
    FieldSoundFifo fifo(4 * kStepsPerSecond);
    FieldSoundFeed feed;
    std::vector<float> drained(2 * 4 * kStepsPerSecond);
    for (auto _ : state) {
        benchmark::DoNotOptimize(feed.push(fifo, ears.data(), kStepsPerSecond));
        state.PauseTiming();
        fifo.read(drained.data(), fifo.available());
        state.ResumeTiming();
    }
    state.counters["of_budget"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FieldSoundPush)->Unit(benchmark::kMillisecond);

}  // namespace
