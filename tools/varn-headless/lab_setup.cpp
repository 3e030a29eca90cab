#include "lab_setup.hpp"

#include <algorithm>

#include "audio/audio_engine.hpp"
#include "scene/presets.hpp"
#include "sim/lab.hpp"

namespace varn::headless {

namespace {

void loadScene(Lab& lab, AudioEngine& audio, SceneChoice scene) {
    switch (scene) {
        case SceneChoice::Clear: clearScene(lab, audio); break;
        case SceneChoice::Open: loadOpenScene(lab, audio); break;
        case SceneChoice::Room: loadRoomScene(lab, audio); break;
        case SceneChoice::Corridor: loadCorridorScene(lab, audio); break;
        case SceneChoice::Demo: loadDemoScene(lab, audio); break;
    }
}

// Rows outer, columns inner, whichever corner comes first.
template <typename CellEdit>
void forEachCell(CellCoord a, CellCoord b, CellEdit edit) {
    for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y)
        for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) edit(x, y);
}

void applyEdit(Lab& lab, const SceneEdit& edit) {
    switch (edit.kind) {
        case SceneEdit::Kind::Wall:
            forEachCell(edit.from, edit.to, [&](int x, int y) {
                paintWallCell(lab.grid, x, y, edit.material, edit.thickness);
            });
            break;
        case SceneEdit::Kind::Erase:
            forEachCell(edit.from, edit.to, [&](int x, int y) { eraseWallCell(lab.grid, x, y); });
            break;
        case SceneEdit::Kind::Source:
            placeSource(lab.sources, lab.listener, edit.from, edit.frequency, edit.amplitude);
            break;
        case SceneEdit::Kind::Listener: placeListener(lab.listener, edit.from); break;
        case SceneEdit::Kind::NoListener: deleteListener(lab.listener); break;
    }
}

}  // namespace

void prepareLab(Lab& lab, AudioEngine& audio, const Options& options) {
    prepareLab(lab);
    loadScene(lab, audio, options.scene);
    for (const SceneEdit& edit : options.edits) applyEdit(lab, edit);
    audio.muted.store(options.mute);
}

TickInputs tickInputs(const Options& options) {
    TickInputs inputs;
    inputs.temperatureC = options.temperatureC;
    inputs.humidity = options.humidity;
    inputs.speedBoost = options.speedBoost;
    inputs.keys = options.keys;
    inputs.volume = options.volume;
    return inputs;
}

}  // namespace varn::headless
