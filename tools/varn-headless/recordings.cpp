#include "recordings.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/session.hpp"
#include "sim/acoustic_field.hpp"
#include "sim/field_step.hpp"
#include "audio/audio_engine.hpp"
#include "output_files.hpp"
#include "pending_file.hpp"
#include "video_encoder.hpp"

namespace varn::headless {

namespace {

// The trace goes to its file in pieces of about this size.
constexpr std::size_t kTraceFlushBytes = 1 << 16;

// At least six digits, so a listing sorts them in order up to 999999 ticks.
std::string frameName(long long tick) {
    char name[32];
    std::snprintf(name, sizeof name, "%06lld.png", tick);
    return name;
}

// The shortest text that reads back as the same double.
void appendNumber(std::string& out, double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

}  // namespace

struct TickRecorder::State {
    const Options& options;
    OutputSet& outputs;
    PendingFile* traceFile = nullptr;
    PendingFile* videoFile = nullptr;
    std::string traceText;  // rows not yet written
    VideoEncoder video;
    bool videoOpen = false;
    // Drawn afresh each tick into the same bytes.
    RgbPicture framePicture;
    RgbPicture videoPicture;

    State(const Options& o, OutputSet& out) : options(o), outputs(out) {}

    Failure flushTrace() {
        std::string reason;
        if (!writeAll(traceFile->fd(), traceText.data(), traceText.size(), reason))
            return traceFile->writeFailure(reason);
        traceText.clear();
        return {};
    }

    Failure writeFrame(const RgbPicture& picture, long long tick) {
        const std::string path = (std::filesystem::path(options.framesPath) / frameName(tick)).string();
        PendingFile* frame = nullptr;
        if (Failure failed = outputs.add("--frames", path, frame)) return failed;
        std::string reason;
        if (!writeImagePng(picture, frame->fd(), reason)) return frame->writeFailure(reason);
        // Closed at once: a long run must not hold a descriptor per frame.
        return frame->finish();
    }

    void appendTraceRow(Session& session, long long tick) {
        const AudioSnapshot& published = session.audio.publisher.lastPublished();
        const bool acoustic = isAcoustic(session.view.kind);
        // The acoustic view's ears in place of the pickup: their pressure in Pa after the tick.
        const AcousticRun& run = session.acoustic;
        const bool heard = acoustic && run.steps > 0;
        const std::size_t last = heard ? 2 * static_cast<std::size_t>(run.steps - 1) : 0;
        const double left = acoustic ? (heard ? run.ears[last] : 0.0) : published.pickupLeft;
        const double right = acoustic ? (heard ? run.ears[last + 1] : 0.0) : published.pickupRight;
        traceText += std::to_string(tick);
        for (const double value : {static_cast<double>(tick) / kTicksPerSecond, left, right,
                                   session.audio.peakLevel.load()}) {
            traceText += ',';
            appendNumber(traceText, value);
        }
        for (const CellCoord& cell : options.probes) {
            traceText += ',';
            // A pressure sample a tick would catch a steady tone at the same
            // phase every time: the acoustic view gives the level instead.
            appendNumber(traceText, acoustic ? acousticLevelDb(session.lab.acoustic, cell.x, cell.y)
                                             : session.lab.field.current[static_cast<std::size_t>(
                                                   cellIndex(cell.x, cell.y))]);
        }
        traceText += '\n';
    }
};

TickRecorder::TickRecorder(const Options& options, OutputSet& outputs)
    : state_(std::make_unique<State>(options, outputs)) {}

TickRecorder::~TickRecorder() = default;

Failure TickRecorder::open() {
    State& s = *state_;
    if (!s.options.framesPath.empty())
        if (Failure failed = inspectFolder("--frames", s.options.framesPath)) return failed;
    s.traceFile = s.outputs.find("--trace");
    if (s.traceFile != nullptr) {
        s.traceText = "tick,time,pickup_left,pickup_right,peak";
        const char* column = isAcoustic(s.options.view) ? ",level_" : ",p_";
        for (const CellCoord& cell : s.options.probes)
            s.traceText += column + std::to_string(cell.x) + "_" + std::to_string(cell.y);
        s.traceText += '\n';
    }
    s.videoFile = s.outputs.find("--video");
    if (s.videoFile != nullptr) {
        const int scale = videoScale(s.options);
        VideoFormat format;
        format.width = kGridWidth * scale;
        format.height = kGridHeight * scale;
        format.framesPerSecond = kTicksPerSecond;
        format.sampleRate = kStreamSampleRate;
        std::string reason;
        if (!s.video.open(s.videoFile->fd(), format, reason)) return s.videoFile->writeFailure(reason);
        s.videoOpen = true;
    }
    return {};
}

Failure TickRecorder::addSound(const std::int16_t* samples, int frames) {
    State& s = *state_;
    std::string reason;
    if (s.videoOpen && !s.video.addSound(samples, frames, reason)) return s.videoFile->writeFailure(reason);
    return {};
}

bool TickRecorder::readsPictures() const {
    return !state_->options.framesPath.empty() || state_->videoFile != nullptr;
}

Failure TickRecorder::recordTick(Session& session, long long tick) {
    State& s = *state_;
    const PixelBuffer& pixels = session.picture.pixels;
    const bool framing = !s.options.framesPath.empty();
    if (framing) {
        scalePicture(pixels, pictureScale(s.options), s.framePicture);
        if (Failure failed = s.writeFrame(s.framePicture, tick)) return failed;
    }
    if (s.videoOpen) {
        // The frames' picture serves when both are drawn at one scale.
        const bool same = framing && pictureScale(s.options) == videoScale(s.options);
        if (!same) scalePicture(pixels, videoScale(s.options), s.videoPicture);
        const RgbPicture& picture = same ? s.framePicture : s.videoPicture;
        std::string reason;
        if (!s.video.addPicture(picture.bytes.data(), picture.stride(), reason))
            return s.videoFile->writeFailure(reason);
    }
    if (s.traceFile != nullptr) {
        s.appendTraceRow(session, tick);
        if (s.traceText.size() >= kTraceFlushBytes)
            if (Failure failed = s.flushTrace()) return failed;
    }
    return {};
}

Failure TickRecorder::close() {
    State& s = *state_;
    if (s.traceFile != nullptr)
        if (Failure failed = s.flushTrace()) return failed;
    if (s.videoOpen) {
        std::string reason;
        s.videoOpen = false;
        if (!s.video.close(reason)) return s.videoFile->writeFailure(reason);
    }
    return {};
}

}  // namespace varn::headless
