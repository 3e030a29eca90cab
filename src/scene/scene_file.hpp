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

#include "scene/scene.hpp"

namespace varn {

inline constexpr int kSceneFileVersion = 1;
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

// The file's text for `scene`, atmosphere included as the record holds it.
// The walls are written as rectangles, top to bottom then left to right, each
// row's runs of equal cells merged with the same run in the rows below; a
// cell's material is written as the material it acts as (materialRow).
std::string sceneFileText(const Scene& scene);

// Reads `text` into `scene`; the whole of `scene` is replaced. On a refusal
// returns false and `error` says where and why ("line 14, column 20:
// sources[2].frequency: 1700 is out of range 60..1600"), and `scene` is not
// touched.
bool parseSceneFile(std::string_view text, Scene& scene, std::string& error);

// Reads the file at `path` (a regular file of at most kSceneFileMaxBytes)
// and parses it as above. `error` does not name the file; the caller does.
bool readSceneFile(const std::string& path, Scene& scene, std::string& error);

// Writes `scene` as the file at `path` the safe way (safe_file.hpp): the file
// appears whole or not at all, and a replaced one keeps its permissions. On a
// failure returns false and `error` says why ("cannot write the file (No
// space left on device)"), without the file's name.
bool saveSceneFile(const std::string& path, const Scene& scene, std::string& error);

}  // namespace varn
