// The acoustic view's two pictures against the 33.3 ms tick that asks for
// them. `of_budget` is the fraction of that period one picture takes. The
// fields are lit everywhere, so every cell takes the ramp's full path
// (a quiet cell of the pressure picture skips its logarithm).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "render/acoustic_colours.hpp"
#include "scene/wall_grid.hpp"

namespace {

using namespace varn;

constexpr double kTickSeconds = 1.0 / 30.0;

void setBudget(benchmark::State& state) {
    state.counters["of_budget"] = benchmark::Counter(
        kTickSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A wall across the middle, as in a two-room scene.
WallGrid twoRooms() {
    WallGrid grid(kCellCount, emptyCell);
    paintWallRect(grid, 95, 96, 0, 115, kConcrete, 0.3);
    return grid;
}

void BM_ColouriseLevels(benchmark::State& state) {
    const WallGrid grid = twoRooms();
    std::vector<double> levels(kCellCount);
    for (int i = 0; i < kCellCount; ++i) levels[i] = 35.0 + 60.0 * (0.5 + 0.5 * std::sin(i * 0.013));
    FieldPicture picture;
    for (auto _ : state) {
        colouriseLevels(levels, grid, picture);
        benchmark::DoNotOptimize(picture.pixels.data());
        benchmark::ClobberMemory();
    }
    setBudget(state);
}
BENCHMARK(BM_ColouriseLevels)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ColourisePressure(benchmark::State& state) {
    const WallGrid grid = twoRooms();
    std::vector<double> pressure(kCellCount);
    // From a few pascals down to a millipascal, both signs.
    for (int i = 0; i < kCellCount; ++i) pressure[i] = 3.0 * std::sin(i * 0.21) * std::exp(-(i % kGridWidth) * 0.04);
    FieldPicture picture;
    for (auto _ : state) {
        colourisePressure(pressure, grid, picture);
        benchmark::DoNotOptimize(picture.pixels.data());
        benchmark::ClobberMemory();
    }
    setBudget(state);
}
BENCHMARK(BM_ColourisePressure)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
