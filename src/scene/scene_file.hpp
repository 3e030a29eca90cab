#pragma once
// The scene as a file a person can keep, share and put under version control:
// JSON, described in docs/scene-format.md, normally named *.varn.json.
//
// Every number is written in its shortest form that reads back to the same
// double, so saving and loading gives back the scene bit for bit: the same
// walls, sources in the same order, listener and atmosphere. What the run
// derives while it goes (the field, the sources' drive phases) is not part of
// it and starts afresh, as after a built-in scene.
//
// Reading is strict: any file that is not exactly a scene this program can
// make is refused with one line saying where and why, and the scene it would
// have replaced stays as it was.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scene/scene.hpp"

namespace varn {

// The newest version this program reads. It writes version 1 for a scene
// without notes, so such a file stays readable by the programs that know
// only version 1, and version 2 for one with notes.
inline constexpr int kSceneFileVersion = 2;
// Larger than any scene can be written (every cell a wall rectangle of its
// own stays under 3 MiB), small enough to read whole into memory.
inline constexpr std::size_t kSceneFileMaxBytes = std::size_t{4} << 20;
// The format nests three levels; anything far deeper is not a scene.
inline constexpr int kSceneFileMaxDepth = 16;

// The ranges a person can make with the window and varn-headless.
inline constexpr double kFileFrequencyMin = 60.0, kFileFrequencyMax = 1600.0;
inline constexpr double kFileAmplitudeMin = 0.0, kFileAmplitudeMax = 1.0;
inline constexpr double kFileThicknessMin = 0.05, kFileThicknessMax = 3.0;
inline constexpr double kFileTemperatureMin = -20.0, kFileTemperatureMax = 50.0;
inline constexpr double kFileHumidityMin = 0.0, kFileHumidityMax = 1.0;
inline constexpr double kFileBoostMin = 0.0, kFileBoostMax = 30.0;

// The view a file asks to be opened in: the window's and varn-headless's
// names "heat", "waves" and "acoustic". Unset: the file does not say, and
// opening it keeps the view the program is in.
enum class SceneFileView { Unset, Heat, Waves, Acoustic };

// What a version 2 file tells a person about its scene, beside the scene
// itself: a lesson's title, what it shows, what to change to see more, and
// the view it needs. Strings are UTF-8; an empty one counts as not given.
struct SceneNotes {
    std::string title;
    std::string explanation;
    std::vector<std::string> thingsToTry;
    SceneFileView view = SceneFileView::Unset;

    bool empty() const {
        return title.empty() && explanation.empty() && thingsToTry.empty() && view == SceneFileView::Unset;
    }
    bool operator==(const SceneNotes&) const = default;
};

// The text a file uses for `view` ("heat", ...), and the view for a text;
// Unset for "" and for a name that is not a view.
const char* sceneFileViewName(SceneFileView view);
SceneFileView sceneFileViewNamed(std::string_view name);

// The longest title and explanation, and the most things to try, a file
// may hold: a lesson's notes fit a dialog's text pane.
inline constexpr std::size_t kSceneTitleMaxBytes = 200;
inline constexpr std::size_t kSceneNoteMaxBytes = 4000;
inline constexpr std::size_t kSceneThingsToTryMax = 20;

// The file's text for `scene`, atmosphere included as the record holds it.
// The walls are written as rectangles, top to bottom then left to right, each
// row's runs of equal cells merged with the same run in the rows below; a
// cell's material is written as the material it acts as (materialRow).
std::string sceneFileText(const Scene& scene);
// With notes: version 2 with the notes after the version, unless `notes` is
// empty, when the text is exactly sceneFileText(scene)'s.
std::string sceneFileText(const Scene& scene, const SceneNotes& notes);

// Reads `text` into `scene`; the whole of `scene` is replaced. On a refusal
// returns false and `error` says where and why ("line 14, column 20:
// sources[2].frequency: 1700 is out of range 60..1600"), and `scene` is not
// touched.
bool parseSceneFile(std::string_view text, Scene& scene, std::string& error);
// The same, keeping the file's notes too (empty for a version 1 file); on a
// refusal neither `scene` nor `notes` is touched.
bool parseSceneFile(std::string_view text, Scene& scene, SceneNotes& notes, std::string& error);

// Reads the file at `path` (a regular file of at most kSceneFileMaxBytes)
// and parses it as above. `error` does not name the file; the caller does.
bool readSceneFile(const std::string& path, Scene& scene, std::string& error);
bool readSceneFile(const std::string& path, Scene& scene, SceneNotes& notes, std::string& error);

// Writes `scene` as the file at `path` the safe way (safe_file.hpp): the file
// appears whole or not at all, and a replaced one keeps its permissions. On a
// failure returns false and `error` says why ("cannot write the file (No
// space left on device)"), without the file's name.
bool saveSceneFile(const std::string& path, const Scene& scene, std::string& error);
bool saveSceneFile(const std::string& path, const Scene& scene, const SceneNotes& notes, std::string& error);

}  // namespace varn
