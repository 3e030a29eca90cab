// The ready-made experiments in data/experiments: each reads as a scene with
// its notes, and each run by varn-headless in the view it names shows what
// its explanation promises, checked against the closed-form physics on the
// level map of --levels after one second of sound.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "base/grid.hpp"
#include "scene/materials.hpp"
#include "scene/scene_file.hpp"
#include "scene/speed_of_sound.hpp"
#include "sim/acoustic_field.hpp"

extern char** environ;

namespace varn {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Exit {
    int code = -1;
    std::string err;
};

class Experiments : public testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "varn-experiments-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string file(const std::string& name) {
        return std::string(VARN_EXPERIMENTS_DIR) + "/" + name + ".varn.json";
    }

    Exit run(std::vector<std::string> args) const {
        args.insert(args.begin(), VARN_HEADLESS_PATH);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string errPath = (dir / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Exit result;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
            return result;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.err = readBytes(errPath);
        return result;
    }

    // The level map in dB after a second of the experiment, in the view the file names.
    std::vector<double> levels(const std::string& name) const {
        const std::string out = (dir / (name + ".f64")).string();
        const Exit done = run({"--load", file(name), "--ticks", "30", "--quiet", "--levels", out});
        EXPECT_EQ(done.code, 0) << done.err;
        const std::string bytes = readBytes(out);
        std::vector<double> map(bytes.size() / sizeof(double));
        EXPECT_EQ(map.size(), static_cast<std::size_t>(kCellCount));
        std::memcpy(map.data(), bytes.data(), map.size() * sizeof(double));
        return map;
    }
};

// The level map read at a cell, and between cells (bilinear, cell centres at integers).
struct LevelMap {
    std::vector<double> db;
    double operator()(int x, int y) const { return db[static_cast<std::size_t>(cellIndex(x, y))]; }
    double at(double x, double y) const {
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        return (*this)(x0, y0) * (1 - fx) * (1 - fy) + (*this)(x0 + 1, y0) * fx * (1 - fy) +
               (*this)(x0, y0 + 1) * (1 - fx) * fy + (*this)(x0 + 1, y0 + 1) * fx * fy;
    }
    // The level at `r` cells from (sx, sy) in the direction `degrees` above the +x axis.
    double around(double sx, double sy, double r, double degrees) const {
        const double a = degrees * std::numbers::pi / 180.0;
        return at(sx + r * std::cos(a), sy - r * std::sin(a));
    }
};

Scene sceneOf(const std::string& path, SceneNotes& notes) {
    Scene scene;
    std::string error;
    EXPECT_TRUE(readSceneFile(path, scene, notes, error)) << path << ": " << error;
    return scene;
}

// The wavelength the solver carries for the first source, in cells.
double wavelengthCells(const Scene& scene) {
    const double c = speedOfSound(scene.atmosphere.temperatureC, scene.atmosphere.humidity);
    return c / scene.sources.at(0).frequency / kAcousticCellSize;
}

TEST_F(Experiments, EveryFileReadsWithItsNotesAndRunsInItsView) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(VARN_EXPERIMENTS_DIR)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    EXPECT_GE(names.size(), 8u);
    for (const std::string& path : names) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(path.ends_with(".varn.json"));
        SceneNotes notes;
        const Scene scene = sceneOf(path, notes);
        EXPECT_FALSE(notes.title.empty());
        EXPECT_FALSE(notes.explanation.empty());
        EXPECT_GE(notes.thingsToTry.size(), 2u);
        EXPECT_EQ(notes.view, SceneFileView::Acoustic);
        EXPECT_FALSE(scene.sources.empty());
        EXPECT_TRUE(scene.listener.present);
        // The file as this program writes it: nothing in it is lost on a save.
        EXPECT_EQ(sceneFileText(scene, notes), readBytes(path));
        // --levels needs the acoustic view: the file's view is taken, and
        // the command line's overrides it.
        const std::string out = (dir / "l.f64").string();
        const Exit own = run({"--load", path, "--ticks", "1", "--levels", out});
        EXPECT_EQ(own.code, 0) << own.err;
        const Exit heat = run({"--load", path, "--view", "heat", "--ticks", "1", "--levels", out});
        EXPECT_EQ(heat.code, 2);
        EXPECT_EQ(heat.err, "varn-headless: --levels: only with --view acoustic\n");
    }
}

TEST_F(Experiments, TheFilesViewIsTheRunsUnlessTheCommandLineGivesOne) {
    const std::string path = file("double-slit");
    const auto field = [&](std::vector<std::string> extra) {
        const std::string out = (dir / "f.f64").string();
        std::vector<std::string> args{"--load", path, "--ticks", "2", "--field", out};
        args.insert(args.end(), extra.begin(), extra.end());
        const Exit done = run(args);
        EXPECT_EQ(done.code, 0) << done.err;
        return readBytes(out);
    };
    const std::string own = field({});
    EXPECT_EQ(own, field({"--view", "acoustic"}));
    EXPECT_NE(own, field({"--view", "heat"}));
    EXPECT_EQ(field({"--visible-waves"}), field({"--view", "waves"}));

    // A file that names no view runs in the heat map, so --levels is refused,
    // and the message says why.
    SceneNotes notes;
    const Scene scene = sceneOf(path, notes);
    notes.view = SceneFileView::Unset;
    const std::string plain = (dir / "plain.varn.json").string();
    std::ofstream(plain) << sceneFileText(scene, notes);
    const Exit refused = run({"--load", plain, "--levels", (dir / "l.f64").string()});
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.err, "varn-headless: --levels: only with --view acoustic (--load \"" + plain +
                               "\" names no acoustic view)\n");
}

// Behind two slits the maxima lie where the paths from the two slits differ
// by a whole number of wavelengths, the minima at the half numbers between.
TEST_F(Experiments, DoubleSlitMaximaLieAtWholeWavelengthsOfPathDifference) {
    SceneNotes notes;
    const Scene scene = sceneOf(file("double-slit"), notes);
    const double lambda = wavelengthCells(scene);
    // The slits' openings on the far face of the wall (columns 60..61).
    const double slitX = 61.5, slitY1 = 46, slitY2 = 70;
    const LevelMap level{levels("double-slit")};
    for (const int x : {100, 130}) {
        SCOPED_TRACE(x);
        const auto difference = [&](double y) {
            return (std::hypot(x - slitX, y - slitY1) - std::hypot(x - slitX, y - slitY2)) / lambda;
        };
        std::vector<int> orders;
        double loudest = 0, quietest = 1e9;
        for (int y = 1; y < kGridHeight - 1; ++y) {
            const double here = level(x, y);
            if (here > level(x, y - 1) && here >= level(x, y + 1)) {
                // A maximum: within one cell of where the difference is a whole number.
                const double m = std::round(difference(y));
                EXPECT_LE((difference(y - 1) - m) * (difference(y + 1) - m), 0.0)
                    << "maximum at row " << y << ", path difference " << difference(y) << " wavelengths";
                orders.push_back(static_cast<int>(m));
                loudest = std::max(loudest, here);
            }
            if (here < level(x, y - 1) && here <= level(x, y + 1)) {
                const double m = std::floor(difference(y)) + 0.5;
                EXPECT_LE((difference(y - 1) - m) * (difference(y + 1) - m), 0.0)
                    << "minimum at row " << y << ", path difference " << difference(y) << " wavelengths";
                quietest = std::min(quietest, here);
            }
        }
        EXPECT_EQ(orders, (std::vector<int>{-1, 0, 1}));
        // Two probes, at a maximum and a minimum, read far apart.
        EXPECT_GT(loudest - quietest, 15.0);
    }
}

// The shadow behind the barrier against the open side at the same distance
// from the source.
TEST_F(Experiments, NoiseBarrierShadowIsAtLeastTenDecibelsQuieterThanTheOpenSide) {
    SceneNotes notes;
    const Scene scene = sceneOf(file("noise-barrier"), notes);
    const LevelMap level{levels("noise-barrier")};
    const double sx = scene.sources[0].x, sy = scene.sources[0].y;
    for (const auto& [x, y] : {std::pair{130, 106}, std::pair{160, 108}, std::pair{110, 110}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const double r = std::hypot(x - sx, y - sy);
        const double shadow = level(x, y);
        // Open: past the barrier's end, well above its top (row 75).
        const double open = level.around(sx, sy, r, 40);
        EXPECT_GE(open - shadow, 10.0) << "open " << open << " dB, shadow " << shadow << " dB";
    }
}

// A half-plane's edge: on the geometric shadow boundary the field is half
// the free field's (6 dB down), and it keeps falling into the shadow.
TEST_F(Experiments, EdgeHalvesTheFieldOnTheShadowBoundary) {
    SceneNotes notes;
    const Scene scene = sceneOf(file("edge-diffraction"), notes);
    const LevelMap level{levels("edge-diffraction")};
    const double sx = scene.sources[0].x, sy = scene.sources[0].y;
    // The shadow's boundary passes the wall's far top corner.
    const double boundary = std::atan2(sy - 57.5, 97.5 - sx) * 180 / std::numbers::pi;
    for (const double r : {100.0, 120.0}) {
        SCOPED_TRACE(r);
        const double lit = (level.around(sx, sy, r, boundary + 12) + level.around(sx, sy, r, boundary + 15) +
                            level.around(sx, sy, r, boundary + 18)) / 3;
        EXPECT_NEAR(lit - level.around(sx, sy, r, boundary), 20 * std::log10(2.0), 1.5);
        EXPECT_GT(lit - level.around(sx, sy, r, boundary - 25), 15.0);
    }
}

// A standing wave along the room at its mode: quiet lines a quarter
// wavelength from the end walls' faces, and three quarters.
TEST_F(Experiments, RoomModeHasItsQuietLinesWhereTheWaveStands) {
    SceneNotes notes;
    const Scene scene = sceneOf(file("room-modes"), notes);
    const double lambda = wavelengthCells(scene);
    const double farWall = 145.5;  // the inner face of the right-hand wall
    const LevelMap level{levels("room-modes")};
    const int row = 57;
    std::vector<int> minima;
    for (int x = 47; x < 145; ++x)
        if (level(x, row) < level(x - 1, row) && level(x, row) <= level(x + 1, row)) minima.push_back(x);
    ASSERT_EQ(minima.size(), 2u);
    EXPECT_NEAR(minima[0], farWall - 0.75 * lambda, 1.0);
    EXPECT_NEAR(minima[1], farWall - 0.25 * lambda, 1.0);
    EXPECT_GT(level(96, row) - level(minima[0], row), 20.0);
}

// A plane wave through one opening: a beam, quiet beyond the direction of
// the first minimum, sin(angle) = wavelength / width.
TEST_F(Experiments, SingleSlitSendsABeamNoWiderThanItsFirstMinimum) {
    SceneNotes notes;
    const Scene scene = sceneOf(file("single-slit"), notes);
    const double width = 16;  // rows 50..65
    const double first = std::asin(wavelengthCells(scene) / width) * 180 / std::numbers::pi;
    const LevelMap level{levels("single-slit")};
    for (const double r : {80.0, 100.0}) {
        SCOPED_TRACE(r);
        const double axis = level.around(61.5, 57.5, r, 0);
        EXPECT_LT(axis - level.around(61.5, 57.5, r, first / 2), 6.0);
        EXPECT_GT(axis - level.around(61.5, 57.5, r, first + 5), 12.0);
        EXPECT_GT(axis - level.around(61.5, 57.5, r, -first - 5), 12.0);
    }
}

// The parabola's focus, 30 cells in front of its vertex, is the loudest
// place in front of the dish.
TEST_F(Experiments, ReflectorFocusesTheWaveOntoItsFocus) {
    const LevelMap level{levels("focusing-reflector")};
    int bestX = 0, bestY = 0;
    for (int y = 20; y < 96; ++y)
        for (int x = 110; x < 165; ++x)
            if (level(x, y) > level(bestX, bestY)) bestX = x, bestY = y;
    EXPECT_LE(std::hypot(bestX - 150, bestY - 58), 2.0) << bestX << "," << bestY;
    EXPECT_GT(level(150, 58) - level(150, 46), 6.0);
    EXPECT_GT(level(150, 58) - level(150, 70), 6.0);
}

// Reflections between two parallel walls: loud and quiet bands across the gap.
TEST_F(Experiments, FlutterEchoMakesBandsBetweenTheWalls) {
    const LevelMap level{levels("flutter-echo")};
    double high = 0, low = 1e9;
    for (int y = 33; y <= 83; ++y) high = std::max(high, level(120, y)), low = std::min(low, level(120, y));
    EXPECT_GT(high - low, 10.0);
    // And the walls carry the sound: down the corridor it stays louder than
    // beside it, outside the walls.
    EXPECT_GT(level(170, 58) - level(170, 10), 6.0);
}

// Identical lanes behind three walls: what each lets through follows the
// mass law, 20 log10 of the ratio of the walls' masses per square metre.
TEST_F(Experiments, WallsInsulateByTheirMass) {
    SceneNotes notes;
    const Scene scene = sceneOf(file("wall-insulation"), notes);
    const LevelMap level{levels("wall-insulation")};
    const auto massAt = [&](int y) {
        const WallCell& cell = scene.grid[static_cast<std::size_t>(cellIndex(96, y))];
        EXPECT_TRUE(cell.isWall);
        return materialRow(cell.material).density * cell.thickness * kWallThicknessUnit;
    };
    // Mean energy behind each wall over its lane's middle rows.
    const auto behind = [&](int centre) {
        double sum = 0;
        int n = 0;
        for (int y = centre - 8; y <= centre + 8; ++y)
            for (int x = 110; x < 180; ++x, ++n) sum += std::pow(10.0, level(x, y) / 10);
        return 10 * std::log10(sum / n);
    };
    const double concrete = behind(19), glass = behind(57), wood = behind(95);
    EXPECT_NEAR(glass - concrete, 20 * std::log10(massAt(19) / massAt(57)), 3.0);
    EXPECT_NEAR(glass - wood, 20 * std::log10(massAt(95) / massAt(57)), 3.0);
    EXPECT_GT(glass - concrete, 25.0);
}

}  // namespace
}  // namespace varn
