// Composing one whole frame of the main window off-screen, at the start size
// and at 4K, against the 33.3 ms tick that asks for it.

#include <cmath>

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include "audio/audio_engine.hpp"
#include "render/field_geometry.hpp"
#include "render/colourise.hpp"
#include "render/qt_frame.hpp"
#include "scene/presets.hpp"
#include "sim/field_step.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace {

void composeFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    varn::Lab lab;
    varn::FieldPicture picture;
    varn::AudioEngine audio;
    varn::buildToneTable(lab.tone);
    varn::loadDemoScene(lab.scene);
    // A lit field, as it looks while running.
    for (int i = 0; i < 60; ++i) varn::advanceField(lab, varn::kTickDt);
    varn::colouriseField(lab, picture);
    audio.audioReady = true;
    audio.peakLevel = 0.5;

    varn::ViewGeometry view;
    view.resize(width, height);
    const varn::LabFonts fonts = varn::makeLabFonts();
    // The scope as the window paints it, with a tone on both channels.
    varn::ScopeBlock heard;
    for (int f = 0; f < varn::kScopeFrames; ++f) {
        const auto s = static_cast<std::int16_t>(20000 * std::sin(f * 0.06));
        heard.samples[2 * f] = s;
        heard.samples[2 * f + 1] = static_cast<std::int16_t>(s / 2);
    }
    const varn::FrameContext context{view, fonts, std::nullopt, std::nullopt,
                                     varn::Point{width / 2, height / 2}, false,
                                     varn::ScopeView{heard.samples, varn::ScopeState::Playing}};

    // The window keeps its frame image between paints while the size holds.
    QImage frame(width, height, QImage::Format_RGB32);
    for (auto _ : state) {
        varn::paintFrame(frame, lab.scene, picture.pixels, audio, context);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

BENCHMARK(composeFrame)
    ->Args({1264, 821})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
