/*
 * Builds the summary as one string, with the keys in a fixed order and no JSON library. Scene
 * values are read straight from the session, while the volume and the peak are loaded from the
 * audio engine and the snapshot is the last one published. Floating-point values pass through
 * number(), so one that is not finite becomes null and the object still parses.
 */
#include "json_summary.hpp"

#include "json_text.hpp"

#include <cmath>

#include "app/session.hpp"
#include "render/status_text.hpp"
#include "scene/speed_of_sound.hpp"
#include "varn_version.hpp"

namespace varn::headless {

namespace {

std::string sourceObject(const SoundSource& s) {
    return "{\"x\": " + number(s.x) + ", \"y\": " + number(s.y) +
           ", \"frequency\": " + number(s.frequency) + ", \"amplitude\": " + number(s.amplitude) +
           ", \"phase\": " + number(s.phase) + ", \"samplePosition\": " + number(s.samplePosition) +
           "}";
}

// Each gain becomes a [left, right] pair in the snapshot's own order; no gains give [].
std::string snapshotObject(const AudioSnapshot& s) {
    std::string gains = "[";
    for (std::size_t i = 0; i < s.gains.size(); ++i) {
        if (i > 0) gains += ", ";
        gains += "[" + number(s.gains[i].left) + ", " + number(s.gains[i].right) + "]";
    }
    gains += "]";
    return "{\"listenerPresent\": " + boolean(s.listenerPresent) +
           ", \"listenerX\": " + number(s.listenerX) + ", \"listenerY\": " + number(s.listenerY) +
           ", \"temperatureC\": " + number(s.temperatureC) + ", \"humidity\": " + number(s.humidity) +
           ", \"pickupLeft\": " + number(s.pickupLeft) + ", \"pickupRight\": " + number(s.pickupRight) +
           ", \"gains\": " + gains + "}";
}

}  // namespace

std::string jsonSummary(Session& session, long long ticks, const std::string& moreKeys) {
    const Scene& scene = session.lab.scene;
    AudioEngine& audio = session.audio;
    std::string sources = "[";
    for (std::size_t i = 0; i < scene.sources.size(); ++i) {
        if (i > 0) sources += ",\n    ";
        sources += sourceObject(scene.sources[i]);
    }
    sources += "]";

    const AudioSnapshot& snapshot = audio.publisher.lastPublished();
    // Loaded once, so that peakLevel and the status line report the same value even if the audio
    // side changes it meanwhile.
    const double peak = audio.peakLevel.load();

    const StatusValues status = statusValues(scene, peak);

    // The speed of sound uses the temperature and humidity held in the status values, so it agrees
    // with the status line. moreKeys goes in directly after the status, with no separator added
    // here.
    return "{\n  \"version\": " + text(kVersion) +
           ",\n  \"ticks\": " + std::to_string(ticks) +
           ",\n  \"sources\": " + sources +
           ",\n  \"listener\": {\"present\": " + boolean(scene.listener.present) +
           ", \"x\": " + number(scene.listener.x) + ", \"y\": " + number(scene.listener.y) + "}" +
           ",\n  \"snapshot\": " + snapshotObject(snapshot) +
           ",\n  \"masterVolume\": " + number(audio.masterVolume.load()) +
           ",\n  \"peakLevel\": " + number(peak) +
           ",\n  \"speedOfSound\": " + number(speedOfSound(status.temperatureC, status.humidity)) +
           ",\n  \"status\": " + text(statusText(status)) + moreKeys + "\n}\n";
}

}  // namespace varn::headless
