#include "recordings.hpp"

#include <charconv>
#include <cstdio>
#include <system_error>
#include <vector>
#include <filesystem>
#include <string>

#include "app/bench.hpp"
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

// The tick a frame's file name stands for, or 0 for any other name: the
// very name frameName() gives, so "0000001.png" is no frame of this program.
long long frameTick(const std::string& name) {
    constexpr std::size_t kSuffix = 4;  // ".png"
    if (name.size() <= kSuffix || name.compare(name.size() - kSuffix, kSuffix, ".png") != 0) return 0;
    long long tick = 0;
    const char* first = name.data();
    const char* last = first + name.size() - kSuffix;
    const auto read = std::from_chars(first, last, tick);
    if (read.ec != std::errc() || read.ptr != last || tick < 1) return 0;
    return frameName(tick) == name ? tick : 0;
}

// The frames of the run that could be refused, refused before it starts
// rather than at their tick, which may come after hours of work: an earlier
// file under a frame's name that is a folder, read-only or a link to
// nothing, and a frame that is the same file as another output. The names
// that can be such are the folder's entries and the other outputs' names.
Failure checkFrameNames(const Options& options, const OutputSet& outputs) {
    const std::filesystem::path folder(options.framesPath);
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    for (const std::string& path : outputs.namedPaths())
        names.push_back(std::filesystem::path(path).filename().string());
    for (const std::string& name : names) {
        const long long tick = frameTick(name);
        if (tick < 1 || tick > options.ticks) continue;
        if (Failure failed = outputs.check("--frames", (folder / name).string())) return failed;
    }
    return {};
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

};

TickRecorder::TickRecorder(const Options& options, OutputSet& outputs)
    : state_(std::make_unique<State>(options, outputs)) {}

TickRecorder::~TickRecorder() = default;

Failure TickRecorder::open() {
    State& s = *state_;
    if (!s.options.framesPath.empty()) {
        if (Failure failed = inspectFolder("--frames", s.options.framesPath)) return failed;
        if (Failure failed = checkFrameNames(s.options, s.outputs)) return failed;
    }
    s.traceFile = s.outputs.find("--trace");
    if (s.traceFile != nullptr) {
        s.traceText = traceHeader(s.options.view, s.options.probes);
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
        appendTraceRow(s.traceText, session, tick, s.options.probes);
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
