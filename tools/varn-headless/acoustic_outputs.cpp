/*
 * Produces what an acoustic run adds to its outputs: the pressure and level maps, the impulse
 * response and the summary's acoustic keys. The scene check needs only the session and the
 * options, so it can refuse a run before anything is recorded. The measured response is then
 * handed by pointer to both the file writer and the summary, where null means there is none.
 * Output files are looked up by option name, and one that is not found is skipped without failing.
 * The first failed write ends the writing, and its Failure goes back to the caller.
 */
#include "acoustic_outputs.hpp"

#include <cmath>

#include "app/session.hpp"
#include "audio/upsampler.hpp"
#include "json_text.hpp"
#include "output_files.hpp"
#include "pending_file.hpp"
#include "sim/acoustic_field.hpp"
#include "sim/impulse_response.hpp"

namespace varn::headless {

namespace {

// Without --ir-seconds the response runs until it has decayed by 60 dB, and
// no longer than this.
constexpr double kLongestImpulseResponse = 5.0;

Failure writeMap(OutputSet& outputs, const char* option, const std::vector<double>& map) {
    PendingFile* const file = outputs.find(option);
    std::string reason;
    if (file != nullptr && !writeFieldF64(map, file->fd(), reason)) return file->writeFailure(reason);
    return {};
}

std::string decayObject(const DecayTime& time) {
    if (time.seconds) return number(*time.seconds);
    return "null";
}

// A missing decay time keeps its key with the value null and gains a reason key beside it: a band
// with a T20 of 0.5 s and no T30 gives "T20": 0.5, "T30": null, "T30reason": "...". No bands give
// [].
std::string reverberationObject(const std::vector<BandReverberation>& bands) {
    std::string out = "[";
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const BandReverberation& band = bands[i];
        if (i > 0) out += ",\n    ";
        out += "{\"band\": " + std::to_string(band.centreHz) + ", \"T20\": " + decayObject(band.t20) +
               ", \"T30\": " + decayObject(band.t30);
        if (!band.t20.seconds) out += ", \"T20reason\": " + text(band.t20.reason);
        if (!band.t30.seconds) out += ", \"T30reason\": " + text(band.t30.reason);
        out += "}";
    }
    return out + "]";
}

}  // namespace

Failure checkImpulseResponseScene(const Session& session, const Options& options) {
    if (options.irPath.empty()) return {};
    const Scene& scene = session.lab.scene;
    if (scene.sources.empty()) return {kExitBadInput, "--ir: the scene has no sound source to emit the impulse"};
    if (!scene.listener.present) return {kExitBadInput, "--ir: the scene has no listener to hear the impulse"};
    return {};
}

ImpulseResponseOutput measureImpulseResponse(const Session& session, const Options& options) {
    // Zero or less means no length was given: the recording may then end early, capped at 5 s. An
    // irSeconds of 2 asks for 2 s with the early end off.
    const bool fixedLength = options.irSeconds > 0;
    const ImpulseResponse response = recordImpulseResponse(
        session.lab.scene, fixedLength ? options.irSeconds : kLongestImpulseResponse, !fixedLength);
    ImpulseResponseOutput out;
    out.frames = upsampleRecording(response.left, response.right);
    std::vector<float> mono(out.frames.size() / 2);
    // Frame i holds its ears at 2i and 2i + 1. The decay times are taken from their mean, so 0.6
    // and 0.2 give 0.4.
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (out.frames[2 * i] + out.frames[2 * i + 1]);
    out.reverberation = reverberationTimes(mono, kStreamSampleRate);
    return out;
}

Failure writeAcousticOutputs(const Session& session, const ImpulseResponseOutput* response,
                             OutputSet& outputs) {
    // One buffer serves both maps, so the pressures must be written out before the levels replace
    // them.
    std::vector<double> map;
    acousticPressureMap(session.lab.acoustic, map);
    if (Failure failed = writeMap(outputs, "--field", map)) return failed;
    acousticLevelMap(session.lab.acoustic, map);
    if (Failure failed = writeMap(outputs, "--levels", map)) return failed;
    PendingFile* const irFile = outputs.find("--ir");
    std::string reason;
    if (irFile != nullptr && response != nullptr &&
        !writeFloatWav(response->frames, irFile->fd(), reason))
        return irFile->writeFailure(reason);
    return {};
}

std::string acousticSummaryKeys(const Session& session, const ImpulseResponseOutput* response) {
    if (!isAcoustic(session.view.kind)) return {};
    const Listener& listener = session.lab.scene.listener;
    // The listener's position is rounded to the nearest cell, 10.6 to 11. Without a listener the
    // key stays, as null.
    const std::string level =
        listener.present ? number(acousticLevelDb(session.lab.acoustic,
                                                  static_cast<int>(std::lround(listener.x)),
                                                  static_cast<int>(std::lround(listener.y))))
                         : "null";
    std::string keys = ",\n  \"view\": \"acoustic\"" ",\n  \"cellSize\": " + number(kAcousticCellSize) +
                       ",\n  \"stepRate\": " + number(kAcousticStepRate) +
                       ",\n  \"listenerLevel\": " + level;
    if (response != nullptr) {
        // Two values make a frame, so the size is halved before dividing by the rate: 96000 values
        // are 48000 frames, or 1 s at 48 kHz.
        keys += ",\n  \"impulseResponse\": {\"seconds\": " +
                number(static_cast<double>(response->frames.size() / 2) / kStreamSampleRate) +
                ",\n    \"reverberation\": " + reverberationObject(response->reverberation) + "}";
    }
    return keys;
}

}  // namespace varn::headless
