// The whole tick on the Demo scene, and the colouriser alone, against the
// 33.3 ms timer period. `of_budget` is the fraction of that period one call
// takes; run with the default repetitions the report shows the median.
// BM_HeadlessDemoTick is a tick of varn-headless writing only the sound.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/bench.hpp"
#include "app/step_with_sound.hpp"
#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "render/colourise.hpp"
#include "scene/presets.hpp"
#include "app/bench.hpp"
#include "app/session.hpp"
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
void startDemo(Session& session) {
    prepareSession(session);
    loadScene(session, loadDemoScene);
    for (int n = 0; n < 30; ++n) onTick(session, TickInputs{});
}

void BM_DemoTick(benchmark::State& state) {
    auto session = std::make_unique<Session>();
    startDemo(*session);
    const TickInputs inputs;
    for (auto _ : state) {
        benchmark::DoNotOptimize(onTick(*session, inputs));
        benchmark::ClobberMemory();
    }
    setBudget(state, kTickSeconds);
}
BENCHMARK(BM_DemoTick)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A tick as varn-headless runs it when no picture of it is written (--audio
// alone, or any tick but the last for --image): the field steps and the
// snapshot is published but the picture is left, and the mixer renders the
// tick's 1600 frames in whole blocks as the run does. `ticks_per_s` is per
// second of processor time.
void BM_HeadlessDemoTick(benchmark::State& state) {
    auto session = std::make_unique<Session>();
    startDemo(*session);
    const TickInputs inputs;
    SoundPace pace;
    for (auto _ : state) {
        stepWithSound(*session, inputs, pace, TickPicture::Skip);
        benchmark::DoNotOptimize(pace.block.data());
        benchmark::ClobberMemory();
    }
    setBudget(state, kTickSeconds);
    state.counters["ticks_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HeadlessDemoTick)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The same tick with the visible-waves view on: the sine drive, the exposed
// two-hue picture and no pickup. Its cost over BM_DemoTick is the view's.
void BM_DemoTickVisibleWaves(benchmark::State& state) {
    auto session = std::make_unique<Session>();
    prepareSession(*session);
    loadScene(*session, loadDemoScene);
    setView(*session, ViewKind::VisibleWaves);
    for (int n = 0; n < 30; ++n) onTick(*session, TickInputs{});
    const TickInputs inputs;
    for (auto _ : state) {
        benchmark::DoNotOptimize(onTick(*session, inputs));
        benchmark::ClobberMemory();
    }
    setBudget(state, kTickSeconds);
}
BENCHMARK(BM_DemoTickVisibleWaves)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// The acoustic view with its sound, a tick as a run without a device takes it:
// 400 steps of the solver, the ears brought to 48 kHz and queued, the level
// picture, and the blocks the audio thread would play. `of_budget` is then the
// processor seconds one second of it takes, against this view's own budget
// of 0.5 (goal 0.25). Arg: 0 the Demo scene, 1 the open field (no walls, the
// most the solver ever works).
void BM_AcousticTickWithSound(benchmark::State& state) {
    auto session = std::make_unique<Session>();
    prepareSession(*session);
    loadScene(*session, state.range(0) == 0 ? loadDemoScene : loadOpenScene);
    setView(*session, ViewKind::AcousticLevel);
    const TickInputs inputs;
    SoundPace pace;
    for (int n = 0; n < 30; ++n) stepWithSound(*session, inputs, pace);
    for (auto _ : state) {
        stepWithSound(*session, inputs, pace);
        benchmark::DoNotOptimize(pace.block.data());
        benchmark::ClobberMemory();
    }
    setBudget(state, kTickSeconds);
}
BENCHMARK(BM_AcousticTickWithSound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The bench's work a tick, beside the tick itself: eight probes and a line
// across the whole field recorded as a trace row, and every sixth tick their
// readings and the line's graph worked out.
void BM_BenchRecordingTick(benchmark::State& state) {
    auto session = std::make_unique<Session>();
    startDemo(*session);
    for (int i = 0; i < 8; ++i) addProbe(session->bench, {20 + 20 * i, 58});
    session->bench.line = BenchLine{{0, 0}, {191, 115}};
    BenchRecording recording;
    std::vector<LineSample> samples;
    long long tick = 0;
    for (auto _ : state) {
        recording.record(*session, tick);
        if (tick % 6 == 0) {
            for (const CellCoord cell : session->bench.probes) benchmark::DoNotOptimize(readingText(readCell(*session, cell)));
            sampleLine(*session, *session->bench.line, samples);
        }
        ++tick;
    }
    setBudget(state, kTickSeconds);
}
BENCHMARK(BM_BenchRecordingTick)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A field lit everywhere, the colouriser's worst case: the Open scene's
// source at full amplitude, ten seconds on. It is tuned to 445 Hz because at
// 440 Hz the tone table, read once per 1/30 s step, drives the field faster
// than the grid can carry a wave: the field stays near the source and what
// the start sent out fades, while at 445 Hz a wave fills the whole room and
// keeps it lit. `lit_cells` is the share of pixels brighter than silence.
void BM_LoudFieldTick(benchmark::State& state) {
    auto session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    prepareSession(*session);
    loadScene(*session, loadOpenScene);
    for (std::size_t i = 0; i < lab->scene.sources.size(); ++i) setSourceTone(lab->scene.sources, i, 445.0, 1.0);
    const TickInputs inputs;
    for (int n = 0; n < 300; ++n) onTick(*session, inputs);
    for (auto _ : state) {
        benchmark::DoNotOptimize(onTick(*session, inputs));
        benchmark::ClobberMemory();
    }
    setBudget(state, kTickSeconds);
    constexpr std::uint32_t kSilent = 34u * 65536u + 20u * 256u + 10u;
    const auto lit = std::count_if(session->picture.pixels.begin(), session->picture.pixels.end(),
                                   [](std::uint32_t p) { return p != kSilent; });
    state.counters["lit_cells"] = static_cast<double>(lit) / static_cast<double>(session->picture.pixels.size());
}
BENCHMARK(BM_LoudFieldTick)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ColouriseField(benchmark::State& state) {
    auto session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    // The Open scene's 440 Hz source lights the field, so the air cells take
    // the ramp's full path rather than the silent corner.
    prepareSession(*session);
    loadScene(*session, loadOpenScene);
    for (int n = 0; n < 60; ++n) onTick(*session, TickInputs{});
    for (auto _ : state) {
        colouriseField(*lab, session->picture);
        benchmark::DoNotOptimize(session->picture.pixels.data());
        benchmark::ClobberMemory();
    }
    setBudget(state, kTickSeconds);
}
BENCHMARK(BM_ColouriseField)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
