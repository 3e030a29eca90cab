// How long a scene change takes to be heard, on the real output device.
//
// The scene starts silent (no sources, field at rest, listener present) with
// ticks running every 33 ms and the stream on ALSA's "default" device. Each
// iteration adds a source and times how long it takes until the stream writes
// the first block that carries it: the wait for the next tick (which publishes
// the snapshot) plus the wait for the next buffer to come back from the
// device. Reported per iteration as manual time; counters add the queue in
// front of that block (what the device still had to play, ALSA's delay) and
// the sum of both, the change-to-ear latency.
//
// A second benchmark counts how often the audio thread wakes while it
// streams: its voluntary context switches per second, read from
// /proc/self/task/<tid>/status.
//
// Needs a sound server or card; run it as
//   build/default/bench/stream_latency_bench --benchmark_repetitions=3

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "app/tick.hpp"
#include "audio/alsa_output_device.hpp"
#include "audio/audio_engine.hpp"
#include "audio/output_stream.hpp"
#include "scene/entities.hpp"
#include "scene/presets.hpp"
#include "scene/wall_grid.hpp"
#include "sim/field_buffers.hpp"
#include "app/session.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace varn {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The ALSA device, watching the blocks go by for the first one with sound.
class WatchingDevice final : public OutputDevice {
public:
    void arm() {
        firstSoundNs = 0;
        armed = true;
    }
    std::atomic<bool> armed{false};
    std::atomic<std::int64_t> firstSoundNs{0};
    std::atomic<long> delayAhead{-1};  // frames the device still had to play before that block

    bool open() override { return device_.open(); }
    std::string openError() const override { return device_.openError(); }
    bool waitWritable() override { return device_.waitWritable(); }
    void write(const std::int16_t* block) override {
        if (armed && std::any_of(block, block + kBlockFrames * 2, [](std::int16_t s) { return s != 0; })) {
            armed = false;
            delayAhead = device_.delayFrames();
            firstSoundNs = nowNs();
        }
        device_.write(block);
    }
    void wake() override { device_.wake(); }
    void close() override { device_.close(); }

private:
    AlsaOutputDevice device_;
};

void silentScene(Session& session) {
    loadScene(session, clearScene);
    placeListener(session.lab.scene.listener, CellCoord{96, 58});
}

void BM_SceneChangeToFirstBlock(benchmark::State& state) {
    auto session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    AudioEngine* audio = &session->audio;
    prepareSession(*session);
    silentScene(*session);

    auto device = std::make_unique<WatchingDevice>();
    WatchingDevice& watch = *device;
    startAudio(*audio, std::move(device));
    for (int i = 0; i < 300 && !audio->audioReady && audio->audioRunning; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!audio->audioReady) {
        stopAudio(*audio);
        state.SkipWithError("no output device opened");
        return;
    }

    // The window's timer: a 33 ms grid, late ticks not made up.
    std::atomic<bool> ticking{true};
    std::thread ticker([&] {
        auto next = Clock::now() + std::chrono::milliseconds(33);
        while (ticking) {
            std::this_thread::sleep_until(next);
            onTick(*session, TickInputs{});
            const auto now = Clock::now();
            while (next <= now) next += std::chrono::milliseconds(33);
        }
    });

    std::vector<double> blockMsAll;
    std::vector<double> aheadMs;
    std::vector<double> totalMs;
    unsigned phase = 0;
    for (auto _ : state) {
        state.PauseTiming();
        silentScene(*session);
        // Let the queue play out the last sound, then land the change at a
        // different point of the tick and block cycles each time.
        std::this_thread::sleep_for(std::chrono::microseconds(200'000 + (phase++ * 7'919) % 33'000));
        watch.arm();
        state.ResumeTiming();

        const std::int64_t changed = nowNs();
        addSource(lab->scene.sources, 60, 58, 440, 0.8);
        while (watch.firstSoundNs == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double blockMs = (watch.firstSoundNs - changed) / 1e6;
        state.SetIterationTime(blockMs / 1e3);
        blockMsAll.push_back(blockMs);
        if (watch.delayAhead >= 0) {
            const double ahead = watch.delayAhead * 1000.0 / kStreamSampleRate;
            aheadMs.push_back(ahead);
            totalMs.push_back(blockMs + ahead);
        }
    }
    ticking = false;
    ticker.join();
    stopAudio(*audio);

    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return v.empty() ? 0.0 : sum / v.size();
    };
    auto most = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
    // The median leaves out the first change, which can wait behind the
    // sound server's own start-up buffering.
    std::vector<double> sorted = blockMsAll;
    std::sort(sorted.begin(), sorted.end());
    state.counters["first_block_median_ms"] = sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    state.counters["first_block_max_ms"] = most(blockMsAll);
    state.counters["queue_ahead_ms"] = mean(aheadMs);
    state.counters["queue_ahead_max_ms"] = most(aheadMs);
    state.counters["change_to_ear_ms"] = mean(totalMs);
    state.counters["change_to_ear_max_ms"] = most(totalMs);
}
BENCHMARK(BM_SceneChangeToFirstBlock)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// The audio thread's voluntary context switches so far (each one a sleep it
// woke from), or -1 when it cannot be found by its name.
long audioThreadWakeups() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name != "varn-audio") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
        }
    }
    return -1;
}

void BM_AudioThreadWakeupsWhileStreaming(benchmark::State& state) {
    auto lab = std::make_unique<Lab>();
    auto audio = std::make_unique<AudioEngine>();
    prepareLab(*lab);
    startAudio(*audio, std::make_unique<AlsaOutputDevice>());
    for (int i = 0; i < 300 && !audio->audioReady; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!audio->audioReady) {
        stopAudio(*audio);
        state.SkipWithError("no output device opened");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the start
    double perSecond = 0;
    for (auto _ : state) {
        const long before = audioThreadWakeups();
        const auto from = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long after = audioThreadWakeups();
        const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
        state.SetIterationTime(seconds);
        if (before < 0 || after < 0) {
            state.SkipWithError("no thread named varn-audio");
            break;
        }
        perSecond = (after - before) / seconds;
    }
    stopAudio(*audio);
    state.counters["wakeups_per_s"] = perSecond;
    state.counters["blocks_per_s"] = static_cast<double>(kStreamSampleRate) / kBlockFrames;
}
BENCHMARK(BM_AudioThreadWakeupsWhileStreaming)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace varn
