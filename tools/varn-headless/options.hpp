#pragma once
// The command line of varn-headless as one plain record, and its parser.

#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/quoted.hpp"
#include "app/sidebar.hpp"
#include "app/view_kind.hpp"
#include "scene/entities.hpp"
#include "scene/materials.hpp"
#include "scene/scene.hpp"

namespace varn::headless {

enum class SceneChoice { Clear, Open, Room, Corridor, Demo };

// One scene edit, applied after the preset in command-line order.
struct SceneEdit {
    enum class Kind { Wall, Erase, Source, Listener, NoListener };
    Kind kind = Kind::Wall;
    CellCoord from{0, 0};   // Wall, Erase: one corner; Source, Listener: the cell
    CellCoord to{0, 0};     // Wall, Erase: the opposite corner
    MaterialId material = kConcrete;
    double thickness = 0.0;
    double frequency = 0.0;
    double amplitude = 0.0;
};

// The most ticks a run may ask for: the sound file's byte count, some 6400
// bytes a tick, still fits a signed 64-bit file offset.
inline constexpr long long kMaxTicks = (LLONG_MAX - 8192) / 6400;

// --scale: each cell becomes a solid square this many pixels wide.
inline constexpr int kMaxScale = 8;
inline constexpr int kDefaultVideoScale = 4;  // 768 x 464, a clip's size on a slide

struct Options {
    SceneChoice scene = SceneChoice::Demo;
    long long ticks = 90;
    // Where the window's sliders start.
    double temperatureC = sliderStartValue(kTemperatureSlider);
    double humidity = sliderStartValue(kHumiditySlider);
    double speedBoost = sliderStartValue(kBoostSlider);
    double volume = sliderStartValue(kVolumeSlider);
    bool mute = false;
    MoveKeys keys;
    std::vector<SceneEdit> edits;
    std::string imagePath;  // empty: not written
    std::string fieldPath;
    std::string audioPath;
    bool json = false;
    // The recordings, one entry per tick; empty: not written.
    std::string framesPath;  // --frames: the folder for one picture a tick
    std::string tracePath;
    std::string videoPath;
    std::vector<CellCoord> probes;  // --probe: the trace's pressure columns, in order
    int scale = 0;                  // --scale; 0 when not given
    bool quiet = false;  // --quiet: no progress bar on a terminal
    double playSeconds = -1.0;  // --play: run live this long; negative when not given
    ViewKind view = ViewKind::HeatMap;  // --view (or --visible-waves): from the first tick
    bool viewGiven = false;  // --view or --visible-waves given; else a --load file's view stands
    std::string levelsPath;  // --levels: the acoustic view's level map in dB
    std::string irPath;      // --ir: the impulse response from the first source to the ears
    double irSeconds = -1.0;  // --ir-seconds; negative: until it has decayed by 60 dB, 5 s at most
    std::string loadPath;  // --load: the scene file to start from instead of the preset
    std::string savePath;  // --save: the scene as it stands at the end; empty: not written
    // Which of the atmosphere's values the command line gave; a loaded
    // file's values stand in for the others.
    bool temperatureGiven = false;
    bool humidityGiven = false;
    bool boostGiven = false;
    // The scene read from loadPath by readStartScene; null until then.
    std::shared_ptr<const Scene> loadedScene;
};

struct ParseResult {
    enum class Status { Run, Help, Version, Error };
    Status status = Status::Run;
    Options options;
    std::string error;  // one line, without the program name
};

// The enlargement of the pictures written as PNG, and of the video.
inline int pictureScale(const Options& o) { return o.scale > 0 ? o.scale : 1; }
inline int videoScale(const Options& o) { return o.scale > 0 ? o.scale : kDefaultVideoScale; }

ParseResult parseOptions(const std::vector<std::string>& args);

// The refusal of an acoustic view's output (--levels, --ir, --ir-seconds)
// in a run of another view, as one line; empty when there is none.
std::string acousticOutputRefused(const Options& options);

// The files a run writes, each after the option that names it, in the order
// they are written; an empty path is not written.
std::vector<std::pair<std::string, std::string>> outputPaths(const Options& options);

const char* usageText();

// The name that stands for standard output where an output file is named.
inline constexpr const char kStdoutName[] = "-";

// Whether an output named `path` goes to standard output: "-", or a name of
// the very file standard output is (/dev/stdout, /proc/self/fd/1, the file
// the shell redirected it to), which is written the same way and under the
// same rules, since two writers of one file would lose what the first wrote.
bool namesStandardOutput(const std::string& path);

// quoted(), for what the user typed inside a message, is varn::quoted.

}  // namespace varn::headless
