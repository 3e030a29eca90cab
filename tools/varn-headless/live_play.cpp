#include "live_play.hpp"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/session.hpp"
#include "app/tick.hpp"
#include "audio/alsa_output_device.hpp"
#include "audio/audio_engine.hpp"
#include "audio/output_stream.hpp"
#include "json_summary.hpp"
#include "lab_setup.hpp"
#include "output_files.hpp"
#include "pending_file.hpp"
#include "run.hpp"
#include "stop_signal.hpp"

namespace varn::headless {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTickPeriod = std::chrono::milliseconds(33);

// The ALSA device, passing on whether it opened (and why not) to the thread
// that started the stream; the stream itself only learns true or false.
class ReportingDevice final : public OutputDevice {
public:
    explicit ReportingDevice(std::promise<std::string> opened) : opened_(std::move(opened)) {}

    bool open() override {
        const bool ok = device_.open();
        opened_.set_value(ok ? std::string() : device_.openError());
        return ok;
    }
    void prepare(BufferHeader& header) override { device_.prepare(header); }
    void write(BufferHeader& header) override { device_.write(header); }
    bool finished(BufferHeader& header) override { return device_.finished(header); }
    void reset() override { device_.reset(); }
    void unprepare(BufferHeader& header) override { device_.unprepare(header); }
    void close() override { device_.close(); }

private:
    AlsaOutputDevice device_;
    std::promise<std::string> opened_;
};

}  // namespace

int runLivePlay(const Options& options) {
    installStopHandlers();
    std::string reason;
    OutputSet outputs;
    if (const Failure failed =
            outputs.reserve({{"--image", options.imagePath}, {"--field", options.fieldPath}}))
        return reportFailure(failed);
    PendingFile* const imageFile = outputs.find("--image");
    PendingFile* const fieldFile = outputs.find("--field");

    auto session = std::make_unique<Session>();
    prepareSession(*session, options);
    AudioEngine& audio = session->audio;
    const TickInputs inputs = tickInputs(options);

    std::promise<std::string> opened;
    std::future<std::string> openError = opened.get_future();
    startAudio(audio, std::make_unique<ReportingDevice>(std::move(opened)));
    if (const std::string why = openError.get(); !why.empty()) {
        stopAudio(audio);
        std::fprintf(stderr, "varn-headless: no audio output device: %s\n", why.c_str());
        return kExitNoAudioDevice;
    }

    // Like the window's timer: ticks on a fixed 33 ms grid, and a tick that
    // comes late is not made up; the missed grid points are skipped. A stop
    // signal ends the run at the next grid point.
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options.playSeconds));
    auto next = start + kTickPeriod;
    long long ticks = 0;
    while (next <= end && stopSignal() == 0) {
        std::this_thread::sleep_until(next);
        if (stopSignal() != 0) break;
        {
            std::lock_guard<std::mutex> lock(session->sceneLock);
            onTick(*session, inputs);
        }
        ++ticks;
        const auto now = Clock::now();
        while (next <= now) next += kTickPeriod;
    }
    if (stopSignal() == 0) std::this_thread::sleep_until(end);
    stopAudio(audio);
    if (const int signal = stopSignal()) return reportStopped(signal);

    if (imageFile != nullptr && !writeImagePng(session->picture.pixels, imageFile->fd(), reason))
        return reportFailure(imageFile->writeFailure(reason));
    if (fieldFile != nullptr && !writeFieldF64(session->lab.field.current, fieldFile->fd(), reason))
        return reportFailure(fieldFile->writeFailure(reason));
    if (const Failure failed = outputs.finish()) return reportFailure(failed);
    if (options.json) {
        if (const Failure failed = writeStdout(jsonSummary(*session, ticks)))
            return reportFailure(failed);
    }
    if (const int signal = stopSignal()) return reportStopped(signal);
    if (const Failure failed = outputs.commit()) return reportFailure(failed);
    return 0;
}

}  // namespace varn::headless
