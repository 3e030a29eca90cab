#include "live_play.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/session.hpp"
#include "app/tick.hpp"
#include "audio/alsa_output_device.hpp"
#include "audio/audio_engine.hpp"
#include "audio/output_stream.hpp"
#include "lab_setup.hpp"
#include "pending_file.hpp"
#include "run.hpp"
#include "base/stop_signal.hpp"

namespace varn::headless {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTickPeriod = std::chrono::milliseconds(33);
// How long the end of the run waits for the audio thread to close the device.
constexpr auto kCloseBudget = std::chrono::milliseconds(500);

// Whether the device has answered its first open, and how.
struct OpenAnswer {
    std::mutex lock;
    std::condition_variable changed;
    bool answered = false;
    bool opened = false;
    std::string why;
};

// The ALSA device, passing on to the thread that started the stream how its
// first open went; the stream itself only learns true or false.
class ReportingDevice final : public OutputDevice {
public:
    explicit ReportingDevice(std::shared_ptr<OpenAnswer> answer) : answer_(std::move(answer)) {}

    bool open() override {
        const bool ok = device_.open();
        std::lock_guard lock(answer_->lock);
        if (!answer_->answered) {
            answer_->answered = true;
            answer_->opened = ok;
            answer_->why = device_.openError();
            answer_->changed.notify_all();
        }
        return ok;
    }
    std::string openError() const override { return device_.openError(); }
    bool waitWritable() override { return device_.waitWritable(); }
    void write(const std::int16_t* block) override { device_.write(block); }
    void wake() override { device_.wake(); }
    void close() override { device_.close(); }

private:
    AlsaOutputDevice device_;
    std::shared_ptr<OpenAnswer> answer_;
};

// The audio thread may be left behind inside a sound server that stopped
// answering, still using the engine: then the process ends here, without the
// destructors, once what it has to say is out.
[[noreturn]] void exitLeavingAudioBehind(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace

int runLivePlay(const Options& options) {
    installStopHandlers();
    OutputSet outputs;
    // --audio is not allowed with --play: the sound goes to the device.
    if (const Failure failed = outputs.reserve(outputPaths(options)))
        return reportFailure(failed);

    auto session = std::make_unique<Session>();
    prepareSession(*session, options);
    AudioEngine& audio = session->audio;
    const TickInputs inputs = tickInputs(options);

    // The run lasts playSeconds from here, however long the device takes.
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options.playSeconds));
    auto answer = std::make_shared<OpenAnswer>();
    startAudio(audio, std::make_unique<ReportingDevice>(answer));
    {
        std::unique_lock lock(answer->lock);
        if (!answer->changed.wait_until(lock, end, [&] { return answer->answered; })) {
            std::fprintf(stderr, "varn-headless: no audio output device: it did not answer within %g s\n",
                         options.playSeconds);
            outputs.discard();
            exitLeavingAudioBehind(kExitNoAudioDevice);
        }
        if (!answer->opened) {
            lock.unlock();
            const bool stopped = stopAudio(audio, Clock::now() + kCloseBudget);
            std::fprintf(stderr, "varn-headless: no audio output device: %s\n", answer->why.c_str());
            if (!stopped) {
                outputs.discard();
                exitLeavingAudioBehind(kExitNoAudioDevice);
            }
            return kExitNoAudioDevice;
        }
    }

    // Like the window's timer: ticks on a fixed 33 ms grid, and a tick that
    // comes late is not made up; the missed grid points are skipped. A stop
    // signal ends the run at the next grid point.
    auto next = Clock::now() + kTickPeriod;
    long long ticks = 0;
    while (next <= end && stopSignal() == 0) {
        std::this_thread::sleep_until(next);
        if (stopSignal() != 0) break;
        onTick(*session, inputs);
        ++ticks;
        const auto now = Clock::now();
        while (next <= now) next += kTickPeriod;
    }
    if (stopSignal() == 0) std::this_thread::sleep_until(end);
    const bool stopped = stopAudio(audio, Clock::now() + kCloseBudget);
    if (!stopped) std::fprintf(stderr, "varn-headless: warning: the audio output device stopped answering\n");

    const int code = finishRun(*session, ticks, options, outputs);
    if (!stopped) {
        outputs.discard();  // nothing is left to remove once committed
        exitLeavingAudioBehind(code);
    }
    return code;
}

}  // namespace varn::headless
