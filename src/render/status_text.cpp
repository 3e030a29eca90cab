#include "render/status_text.hpp"

#include "scene/scene.hpp"
#include "base/clamp.hpp"
#include "base/number_text.hpp"
#include "scene/speed_of_sound.hpp"

namespace varn {

namespace {

// Fixed-point text of a double that ignores the process locale (Qt sets the
// user's locale at start-up, which would turn the decimal point into a comma).
std::string fixed(double value, int decimals) { return fixedText(value, decimals); }

}  // namespace

StatusValues statusValues(const Scene& scene, double peakLevel) {
    StatusValues values;
    values.sourceCount = static_cast<int>(scene.sources.size());
    values.listenerPresent = scene.listener.present;
    values.temperatureC = scene.atmosphere.temperatureC;
    values.humidity = scene.atmosphere.humidity;
    values.peakLevel = peakLevel;
    return values;
}

int peakPercent(double peakLevel) {
    return static_cast<int>(clamp(peakLevel * 100.0, 0.0, 100.0));
}

std::string statusText(const StatusValues& values) {
    std::string text = "Sources: " + std::to_string(values.sourceCount);
    text += "  |  Listener: ";
    text += values.listenerPresent ? "on" : "off";
    text += "  |  c = " + fixed(speedOfSound(values.temperatureC, values.humidity), 1) + " m/s";
    text += "  |  T = " + fixed(values.temperatureC, 0) + " C";
    text += "  |  Peak " + std::to_string(peakPercent(values.peakLevel)) + "%";
    text += "  |  WASD = move  |  Right-click = edit";
    return text;
}

}  // namespace varn
