/*
 * Feeds arbitrary bytes to parseSceneFile and checks what it makes of them, returning an empty
 * string or what went wrong. A refusal must carry a readable message and leave the scene as it
 * was, judged by comparing its written text with that of the Demo scene. An accepted scene must
 * lie within the file limits and give the same text after being written and read again. The scene
 * lives across calls, so it has to be the Demo scene again when the next one starts.
 */
#include "scene_file_check.hpp"

#include <string_view>

#include "scene/presets.hpp"
#include "scene/scene_file.hpp"

namespace varn::fuzz {

namespace {

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

// The bounds are tested first, so the casts to int see a value that fits; 12.5 then fails because
// it becomes 12.
bool wholeCell(double x, double y) {
    return within(x, 0, kGridWidth - 1) && within(y, 0, kGridHeight - 1) && x == static_cast<int>(x) &&
           y == static_cast<int>(y);
}

std::string checkAccepted(const Scene& scene) {
    for (const WallCell& cell : scene.grid) {
        if (!cell.isWall) continue;
        if (!within(cell.material, 0, 2)) return "a wall of material " + std::to_string(cell.material);
        if (!within(cell.thickness, kFileThicknessMin, kFileThicknessMax)) return "a wall thickness out of range";
    }
    for (const SoundSource& s : scene.sources) {
        if (!wholeCell(s.x, s.y)) return "a source off the grid's cells";
        if (!within(s.frequency, kFileFrequencyMin, kFileFrequencyMax) ||
            !within(s.amplitude, kFileAmplitudeMin, kFileAmplitudeMax))
            return "a source tone out of range";
        if (s.phase != 0 || s.samplePosition != 0) return "a source that does not start afresh";
    }
    // The position of an absent listener is not looked at.
    if (scene.listener.present && !wholeCell(scene.listener.x, scene.listener.y)) return "a listener off the grid's cells";
    const Atmosphere& a = scene.atmosphere;
    if (!within(a.temperatureC, kFileTemperatureMin, kFileTemperatureMax) ||
        !within(a.humidity, kFileHumidityMin, kFileHumidityMax) || !within(a.speedBoost, kFileBoostMin, kFileBoostMax))
        return "an atmosphere out of range";
    return {};
}

}  // namespace

std::string runSceneFile(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Kept between inputs: most are refused, and a fresh grid for each costs
    // more than the reading itself.
    static Scene scene;
    // The initialiser also loads the Demo scene into scene, on the first call.
    static const std::string before = [] {
        loadDemoScene(scene);
        return sceneFileText(scene);
    }();
    // An accepted file replaced all of it, atmosphere included.
    struct Restore {
        // Runs on whichever return is taken. An unchanged generation is taken to mean an unchanged
        // scene, which spares refused files the reload.
        ~Restore() {
            if (scene.grid.generation == generation) return;
            Scene demo;
            loadDemoScene(demo);
            scene = demo;
        }
        // Captured where restore is declared, which has to stay ahead of the parse.
        std::uint64_t generation = scene.grid.generation;
    } restore;
    std::string error;
    if (!parseSceneFile(text, scene, error)) {
        if (error.empty()) return "a refusal without a message";
        for (const char ch : error) {
            const auto byte = static_cast<unsigned char>(ch);
            if (byte < 0x20 || byte >= 0x7f) return "a message with a raw control or non-ASCII byte";
        }
        if (error.rfind("line ", 0) != 0 && error.rfind("larger than", 0) != 0)
            return "a refusal that does not say where: " + error;
        if (sceneFileText(scene) != before) return "a refused file changed the scene";
        return {};
    }
    if (std::string bad = checkAccepted(scene); !bad.empty()) return "accepted " + bad;
    const std::string written = sceneFileText(scene);
    Scene again;
    if (!parseSceneFile(written, again, error)) return "the written scene is refused: " + error;
    // Comparing the texts covers whatever sceneFileText writes, without a list of fields to keep
    // up to date here.
    if (sceneFileText(again) != written) return "the written scene reads back as another scene";
    return {};
}

}  // namespace varn::fuzz
