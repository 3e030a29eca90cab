#include "json_summary.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/session.hpp"
#include "render/status_text.hpp"
#include "scene/speed_of_sound.hpp"
#include "varn_version.hpp"

namespace varn::headless {

namespace {

// The shortest text that reads back to the identical double (0.1, not
// 0.10000000000000001); to_chars keeps the decimal point whatever the locale.
std::string number(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string boolean(bool value) { return value ? "true" : "false"; }

std::string text(const std::string& value) {
    std::string out = "\"";
    for (char ch : value) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string sourceObject(const SoundSource& s) {
    return "{\"x\": " + number(s.x) + ", \"y\": " + number(s.y) +
           ", \"frequency\": " + number(s.frequency) + ", \"amplitude\": " + number(s.amplitude) +
           ", \"phase\": " + number(s.phase) + ", \"samplePosition\": " + number(s.samplePosition) +
           "}";
}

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

std::string jsonSummary(Session& session, long long ticks) {
    const Scene& scene = session.lab.scene;
    AudioEngine& audio = session.audio;
    std::string sources = "[";
    for (std::size_t i = 0; i < scene.sources.size(); ++i) {
        if (i > 0) sources += ",\n    ";
        sources += sourceObject(scene.sources[i]);
    }
    sources += "]";

    const AudioSnapshot& snapshot = audio.publisher.lastPublished();
    const double peak = audio.peakLevel.load();

    const StatusValues status = statusValues(scene, peak);

    return "{\n  \"version\": " + text(kVersion) +
           ",\n  \"ticks\": " + std::to_string(ticks) +
           ",\n  \"sources\": " + sources +
           ",\n  \"listener\": {\"present\": " + boolean(scene.listener.present) +
           ", \"x\": " + number(scene.listener.x) + ", \"y\": " + number(scene.listener.y) + "}" +
           ",\n  \"snapshot\": " + snapshotObject(snapshot) +
           ",\n  \"masterVolume\": " + number(audio.masterVolume.load()) +
           ",\n  \"peakLevel\": " + number(peak) +
           ",\n  \"speedOfSound\": " + number(speedOfSound(status.temperatureC, status.humidity)) +
           ",\n  \"status\": " + text(statusText(status)) + "\n}\n";
}

}  // namespace varn::headless
