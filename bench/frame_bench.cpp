// The window's frame against the 33.3 ms tick that asks for it. `of_budget`
// is the fraction of that period one frame takes (wall time: Qt may hand
// large fills to its worker threads); run with the default repetitions the
// report shows the median.
//
// composeFrame: the whole frame painted afresh, as after a resize.
// steadyTick: what the window does per tick while the Demo scene runs
// untouched: the composer finds what changed (new scope samples every tick,
// the status line every sixth), repaints it and the paint copies it to the
// screen's image. steadyTickAllCells: the same in the visible-waves view,
// where nearly every cell changes colour at every tick.
// Arguments: client width, height (logical pixels) and pixel ratio in percent.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "audio/audio_engine.hpp"
#include "audio/scope_handover.hpp"
#include "render/colourise.hpp"
#include "render/field_geometry.hpp"
#include "render/qt_frame.hpp"
#include "render/qt_frame_composer.hpp"
#include "scene/presets.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace {

constexpr double kTickSeconds = 1.0 / 30.0;
// A second of ticks, cycled through.
constexpr int kTicks = 30;
constexpr int kTicksPerStatusRefresh = 6;

void setBudget(benchmark::State& state) {
    state.counters["of_budget"] = benchmark::Counter(
        kTickSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The scope of tick k: a tone on both channels that moves on between blocks.
varn::ScopeBlock heardAt(int k) {
    varn::ScopeBlock heard;
    for (int f = 0; f < varn::kScopeFrames; ++f) {
        const double t = f * 0.06 + k * 1.7;
        const auto s = static_cast<std::int16_t>(20000 * std::sin(t));
        heard.samples[2 * f] = s;
        heard.samples[2 * f + 1] = static_cast<std::int16_t>(s / 2);
    }
    return heard;
}

// A second of the Demo scene after its first second: the pictures, the
// scope and the status line's values tick by tick.
struct RunningDemo {
    varn::Lab lab;
    std::vector<varn::PixelBuffer> pictures;
    std::vector<varn::ScopeBlock> heard;
    std::vector<varn::StatusValues> status;

    explicit RunningDemo(bool visibleWaves) {
        varn::prepareLab(lab);
        varn::buildToneTable(lab.tone);
        varn::loadDemoScene(lab.scene);
        varn::FieldPicture picture;
        const auto drive = visibleWaves ? varn::SourceDrive::Visual : varn::SourceDrive::Tone;
        const auto step = [&] {
            varn::advanceField(lab, varn::kTickDt, drive);
            if (visibleWaves) {
                varn::colouriseWaves(lab, picture);
            } else {
                varn::colouriseField(lab, picture);
            }
        };
        for (int i = 0; i < kTicks; ++i) step();
        varn::StatusValues shown;
        for (int k = 0; k < kTicks; ++k) {
            step();
            pictures.push_back(picture.pixels);
            heard.push_back(heardAt(k));
            // The meter moves, so every refresh changes the text and the meter.
            if (k % kTicksPerStatusRefresh == 0) shown = varn::statusValues(lab.scene, 0.2 + 0.01 * k);
            status.push_back(shown);
        }
    }
};

struct Geometry {
    QSize client;
    qreal dpr;
};

Geometry geometryOf(const benchmark::State& state) {
    return {QSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))),
            static_cast<double>(state.range(2)) / 100.0};
}

void composeFrame(benchmark::State& state) {
    const Geometry g = geometryOf(state);
    const RunningDemo demo(false);
    varn::ViewGeometry view;
    view.resize(g.client.width(), g.client.height());
    const varn::LabFonts fonts = varn::makeLabFonts();
    const varn::FrameContext context{view, fonts, std::nullopt, std::nullopt,
                                     varn::Point{g.client.width() / 2, g.client.height() / 2}, false,
                                     varn::ScopeView{demo.heard[0].samples, varn::ScopeState::Playing}};
    const varn::FrameInputs inputs{demo.lab.scene, demo.pictures[0], context, true, false, demo.status[0]};

    // The window keeps its frame image between paints while the size holds.
    QImage frame(g.client * g.dpr, QImage::Format_RGB32);
    frame.setDevicePixelRatio(g.dpr);
    for (auto _ : state) {
        varn::paintFrame(frame, inputs);
        benchmark::DoNotOptimize(frame.constBits());
    }
    setBudget(state);
}

void runTicks(benchmark::State& state, bool visibleWaves) {
    const Geometry g = geometryOf(state);
    const RunningDemo demo(visibleWaves);
    varn::ViewGeometry view;
    view.resize(g.client.width(), g.client.height());
    const varn::LabFonts fonts = varn::makeLabFonts();
    // Stands for the window's backing store.
    QImage screen(g.client * g.dpr, QImage::Format_RGB32);
    screen.setDevicePixelRatio(g.dpr);
    varn::FrameComposer composer;

    int k = 0;
    const auto tick = [&] {
        const varn::FrameContext context{view, fonts, std::nullopt, std::nullopt, std::nullopt, false,
                                         varn::ScopeView{demo.heard[k].samples, varn::ScopeState::Playing}};
        const varn::FrameInputs inputs{demo.lab.scene, demo.pictures[k], context, true, false,
                                       demo.status[k]};
        // The tick asks for the changes, the paint composes and shows them.
        const QRegion asked = composer.changes(inputs, g.client, g.dpr);
        composer.compose(inputs, g.client, g.dpr);
        if (!asked.isEmpty()) {
            QPainter painter(&screen);
            for (const QRect& r : asked) {
                painter.setClipRect(r);
                painter.drawImage(QPoint(0, 0), composer.frame());
            }
        }
        k = (k + 1) % kTicks;
    };
    // The first frame is whole; the window then runs.
    for (int i = 0; i < kTicks; ++i) tick();
    for (auto _ : state) {
        tick();
        benchmark::DoNotOptimize(screen.constBits());
    }
    setBudget(state);
}

void steadyTick(benchmark::State& state) { runTicks(state, false); }
void steadyTickAllCells(benchmark::State& state) { runTicks(state, true); }

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1264, 821, 100})
        ->Args({3840, 2160, 100})
        ->Args({1920, 1080, 200})  // 3840 x 2160 device pixels
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(composeFrame)->Apply(sizes);
BENCHMARK(steadyTick)->Apply(sizes);
BENCHMARK(steadyTickAllCells)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
