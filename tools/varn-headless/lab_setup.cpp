/*
 * Turns parsed options into a session ready for its first tick. readStartScene comes first, since
 * it fills in the loaded scene, the view and the atmosphere that the later steps read from the
 * same options. prepareSession then builds the scene and applies the edits to it. The atmosphere
 * does not go into the session there: it travels in the tick inputs, from which runAtmosphere can
 * work it out separately.
 */
#include "lab_setup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <string>
#include <utility>

#include "app/session.hpp"
#include "scene/scene_file.hpp"

namespace varn::headless {

namespace {

// Demo leaves the switch and shares the final return, so a value outside the enum also gets the
// demo scene.
ScenePreset presetOf(SceneChoice scene) {
    switch (scene) {
        case SceneChoice::Clear: return clearScene;
        case SceneChoice::Open: return loadOpenScene;
        case SceneChoice::Room: return loadRoomScene;
        case SceneChoice::Corridor: return loadCorridorScene;
        case SceneChoice::Demo: break;
    }
    return loadDemoScene;
}

// Rows outer, columns inner, whichever corner comes first.
template <typename CellEdit>
void forEachCell(CellCoord a, CellCoord b, CellEdit edit) {
    // Both corners are included: from (5, 2) to (3, 2) edits cells 3, 4 and 5 of row 2, and equal
    // corners edit one cell.
    for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y)
        for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) edit(x, y);
}

void applyEdit(Scene& scene, const SceneEdit& edit) {
    switch (edit.kind) {
        case SceneEdit::Kind::Wall:
            forEachCell(edit.from, edit.to, [&](int x, int y) {
                paintWallCell(scene.grid, x, y, edit.material, edit.thickness);
            });
            break;
        case SceneEdit::Kind::Erase:
            forEachCell(edit.from, edit.to, [&](int x, int y) { eraseWallCell(scene.grid, x, y); });
            break;
        case SceneEdit::Kind::Source:
            placeSource(scene.sources, scene.listener, edit.from, edit.frequency, edit.amplitude);
            break;
        case SceneEdit::Kind::Listener: placeListener(scene.listener, edit.from); break;
        case SceneEdit::Kind::NoListener: deleteListener(scene.listener); break;
    }
}

// More sources than a scene may hold, counting the start scene's and every
// --source, is bad input like any other.
Failure checkSourceCount(const Options& options) {
    std::size_t count = 0;
    if (options.loadedScene) {
        count = options.loadedScene->sources.size();
    } else {
        // The preset is run on a throwaway scene just to count its sources, leaving the session
        // untouched. A start scene of 3 with two --source edits counts as 5.
        Scene preset;
        presetOf(options.scene)(preset);
        count = preset.sources.size();
    }
    for (const SceneEdit& edit : options.edits) count += edit.kind == SceneEdit::Kind::Source ? 1 : 0;
    if (count <= kMaxSources) return {};
    return {kExitBadInput, "--source: the scene would hold " + std::to_string(count) +
                               " sources; a scene holds at most " + std::to_string(kMaxSources)};
}

// Whether --load names standard input: "-", or a name of the very file
// standard input is (/dev/stdin, /proc/self/fd/0), which for a pipe could
// not be opened as a regular file.
bool namesStandardInput(const std::string& path) {
    if (path == "-") return true;
    struct stat in {};
    struct stat named {};
    // Device and inode together identify a file whatever its name. If either lookup fails the
    // answer is no, and the path is then opened as an ordinary file, which reports its own error.
    return fstat(STDIN_FILENO, &in) == 0 && stat(path.c_str(), &named) == 0 &&
           in.st_dev == named.st_dev && in.st_ino == named.st_ino;
}

// Standard input read to its end, as a file of at most kSceneFileMaxBytes.
bool readStandardInput(Scene& scene, SceneNotes& notes, std::string& error) {
    // One byte past the cap, so an input that is too long is caught.
    std::string text(kSceneFileMaxBytes + 1, '\0');
    std::size_t got = 0;
    // A pipe may deliver less than asked for, so reading goes on until the end of input or a full
    // buffer. A read interrupted by a signal is simply tried again.
    while (got < text.size()) {
        const ssize_t n = ::read(STDIN_FILENO, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kSceneFileMaxBytes) {
        error = "larger than " + std::to_string(kSceneFileMaxBytes >> 20) + " MiB; not a scene file";
        return false;
    }
    // Cuts off the unused zero bytes, so the parser sees only what was read.
    text.resize(got);
    return parseSceneFile(text, scene, notes, error);
}

}  // namespace

Failure readStartScene(Options& options) {
    if (options.loadPath.empty()) return checkSourceCount(options);
    auto scene = std::make_shared<Scene>();
    std::string error;
    SceneNotes notes;
    const bool read = namesStandardInput(options.loadPath) ? readStandardInput(*scene, notes, error)
                                                           : readSceneFile(options.loadPath, *scene, notes, error);
    if (!read)
        return {kExitBadInput, "--load " + quoted(options.loadPath) + ": " + error};
    // All changes go into a copy that replaces the caller's options only after the last check,
    // which is what leaves them unchanged on failure.
    Options loaded = options;
    // The file's view stands unless the command line chose one.
    if (!loaded.viewGiven) {
        switch (notes.view) {
            case SceneFileView::Unset: break;
            case SceneFileView::Heat: loaded.view = ViewKind::HeatMap; break;
            case SceneFileView::Waves: loaded.view = ViewKind::VisibleWaves; break;
            case SceneFileView::Acoustic: loaded.view = ViewKind::AcousticLevel; break;
        }
        // Checked only here, once the file has had its chance to choose the view, because that
        // choice decides whether an acoustic output is allowed.
        if (const std::string refused = acousticOutputRefused(loaded); !refused.empty())
            return {kExitBadInput, refused + " (--load " + quoted(options.loadPath) + " names no acoustic view)"};
    }
    const Atmosphere& air = scene->atmosphere;
    if (!loaded.temperatureGiven) loaded.temperatureC = air.temperatureC;
    if (!loaded.humidityGiven) loaded.humidity = air.humidity;
    if (!loaded.boostGiven) loaded.speedBoost = air.speedBoost;
    // Only the pointer moves, so the scene that `air` refers to lives on. The source count below
    // needs it in place, or it would count the preset's sources instead.
    loaded.loadedScene = std::move(scene);
    if (const Failure failed = checkSourceCount(loaded)) return failed;
    options = std::move(loaded);
    return {};
}

void prepareSession(Session& session, const Options& options) {
    // This is the overload taking only the session, not a recursive call. The scene is loaded next
    // and the edits follow, since they change the walls, sources and listener it put there.
    prepareSession(session);
    if (options.loadedScene) {
        loadSceneRecords(session, *options.loadedScene);
    } else {
        loadScene(session, presetOf(options.scene));
    }
    for (const SceneEdit& edit : options.edits) applyEdit(session.lab.scene, edit);
    session.audio.muted.store(options.mute);
    setView(session, options.view);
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

// Goes through setAtmosphere on a fresh Atmosphere rather than copying the fields, so whatever
// that function does to the values shows in the result.
Atmosphere runAtmosphere(const TickInputs& inputs) {
    Atmosphere air;
    setAtmosphere(air, inputs.temperatureC, inputs.humidity, inputs.speedBoost);
    return air;
}

}  // namespace varn::headless
