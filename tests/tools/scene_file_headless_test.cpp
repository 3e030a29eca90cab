// Scene files in a run: a loaded scene plays exactly as the scene it was
// saved from, and varn-headless's --load and --save as a person uses them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/session.hpp"
#include "app/step_with_sound.hpp"
#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "lab_setup.hpp"
#include "options.hpp"
#include "scene/presets.hpp"
#include "scene/scene_file.hpp"
#include "support/random_valid_scene.hpp"

// Programs declare this variable themselves; run() passes it to posix_spawn so that the child gets
// the test's own environment.
extern char** environ;

namespace varn {
namespace {

namespace fs = std::filesystem;
using testing_support::randomValidScene;
using testing_support::sceneDifference;

// Gives the bytes unchanged, and an empty string when the file cannot be opened. Two missing files
// therefore compare equal, which a test has to rule out by other means.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a new folder of its own and removes it with all its contents afterwards, also
// when an ASSERT ended the test early.
class ScratchFolder : public testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // mkdtemp writes the chosen name over the XXXXXX in place, so the string must be writable
        // and holds the real path only after the call.
        std::string pattern = (fs::temp_directory_path() / "varn-scene-run-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const std::string& name) const { return (dir / name).string(); }
};

// What a run produces, tick by tick as varn-headless paces it.
struct Played {
    // The field and the picture are copied once, after the last tick, while the sound is collected
    // block by block over the whole run.
    std::vector<double> field;
    std::vector<std::uint32_t> picture;
    std::vector<std::int16_t> sound;
};

Played play(Session& session, const TickInputs& inputs, int ticks) {
    Played out;
    SoundPace pace;
    for (int t = 1; t <= ticks; ++t) {
        stepWithSound(session, inputs, pace, [&](const std::int16_t* block) {
            // A block holds two samples for each of its kBlockFrames frames.
            out.sound.insert(out.sound.end(), block, block + 2 * kBlockFrames);
            return true;
        });
    }
    out.field.assign(session.lab.field.current.begin(), session.lab.field.current.end());
    out.picture.assign(session.picture.pixels.begin(), session.picture.pixels.end());
    return out;
}

using LoadedScene = ScratchFolder;

TEST_F(LoadedScene, PlaysExactlyAsTheSceneItWasSavedFrom) {
    for (std::uint64_t seed : {3u, 17u, 29u}) {
        SCOPED_TRACE(seed);
        const Scene original = randomValidScene(seed);
        TickInputs inputs;
        inputs.temperatureC = original.atmosphere.temperatureC;
        inputs.humidity = original.atmosphere.humidity;
        inputs.speedBoost = original.atmosphere.speedBoost;

        auto built = std::make_unique<Session>();
        prepareSession(*built);
        loadScene(*built, clearScene);
        // The scene is put in directly, without passing through a file, so this session is the
        // reference for the loaded one.
        built->lab.scene = original;
        const Played expected = play(*built, inputs, 240);

        // The file goes the whole way: written, read by the headless tool's
        // start-up, which also takes the run's atmosphere from it.
        std::ofstream(at("scene.varn.json")) << sceneFileText(original);
        headless::Options options;
        options.loadPath = at("scene.varn.json");
        ASSERT_FALSE(headless::readStartScene(options));
        auto loaded = std::make_unique<Session>();
        headless::prepareSession(*loaded, options);
        // The file's atmosphere reaches the run through the tick's inputs, as
        // the command line's does; the record takes it at the first tick.
        const TickInputs loadedInputs = headless::tickInputs(options);
        // Compared for exact equality: a number that lost its last digit on the way through the
        // text would already change the run.
        EXPECT_EQ(loadedInputs.temperatureC, inputs.temperatureC);
        EXPECT_EQ(loadedInputs.humidity, inputs.humidity);
        EXPECT_EQ(loadedInputs.speedBoost, inputs.speedBoost);
        const Played got = play(*loaded, loadedInputs, 240);
        // Both scenes have been through 240 ticks here, so this compares how they ended, not just
        // how they were loaded.
        EXPECT_EQ(sceneDifference(built->lab.scene, loaded->lab.scene), "");

        // Compares the bits of the doubles, 8 bytes each, so even 0.0 against -0.0 counts as a
        // difference. EXPECT_TRUE here and below keeps a failure from printing whole buffers.
        EXPECT_TRUE(std::memcmp(expected.field.data(), got.field.data(), expected.field.size() * 8) == 0);
        EXPECT_TRUE(expected.picture == got.picture);
        EXPECT_TRUE(expected.sound == got.sound);
        // A quiet scene would prove nothing.
        EXPECT_TRUE(original.sources.empty() ||
                    std::any_of(got.sound.begin(), got.sound.end(), [](std::int16_t s) { return s != 0; }));
    }
}

// ---------------------------------------------------------------------------
// The program itself.

struct RunResult {
    // Stays -1 when the program could not be started, a value that no finished run gives.
    int exitCode = -1;
    std::string err;
};

class HeadlessSceneFile : public ScratchFolder {
protected:
    // Runs varn-headless to its end and returns its exit code and what it wrote to stderr. A
    // launcher goes in front of the program's path and its arguments; without one the program is
    // started directly.
    RunResult run(std::vector<std::string> args, const std::vector<std::string>& launcher = {}) const {
        std::vector<std::string> all = launcher;
        all.push_back(VARN_HEADLESS_PATH);
        all.insert(all.end(), args.begin(), args.end());
        // These pointers lead into the strings of all, which must not change until the program is
        // started. The null at the end marks where the arguments stop.
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string errPath = at("stderr.txt");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The program gets an empty input and its stdout is dropped; only stderr is kept, in a
        // file inside the test's folder.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        RunResult result;
        // posix_spawn does not search PATH, so argv[0] has to be a path. It returns the error
        // number itself, which is why strerror gets spawned and not errno.
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
            return result;
        }
        int status = 0;
        // Waiting first makes sure that the program has written all of its messages before they
        // are read.
        waitpid(pid, &status, 0);
        // A run ended by a signal gives 128 plus its number, as a shell does: signal 11 gives 139,
        // which cannot be taken for the 0, 2 or 4 the tests expect.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.err = readText(errPath);
        // Removed so that files() lists only what the test and the program left behind.
        fs::remove(errPath);
        return result;
    }

    // A file that cannot be read fails the test with the reader's message, but the test goes on
    // with the scene as it then is.
    Scene savedScene(const std::string& name) const {
        Scene scene;
        std::string error;
        EXPECT_TRUE(readSceneFile(at(name), scene, error)) << error;
        return scene;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
        // A folder is listed in no fixed order, so the names are sorted before they are compared
        // with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The first run only saves the edited scene, with no tick played. The second loads it and the
// third repeats the edits directly, and both play 200 ticks, so their field and sound files must
// match byte for byte.
TEST_F(HeadlessSceneFile, SavedThenLoadedRunGivesTheSameFilesAsTheDirectRun) {
    const std::vector<std::string> edits{"--wall", "90,40,100,45,glass,0.4", "--source", "30,30,500,0.7"};
    // Takes head by value and returns the longer copy, so calls can be nested and edits stays as
    // it was for the third run.
    auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    ASSERT_EQ(run(with(with({"--scene", "demo"}, edits), {"--ticks", "0", "--save", at("a.varn.json")})).exitCode, 0);
    ASSERT_EQ(run({"--load", at("a.varn.json"), "--ticks", "200", "--field", at("f1"), "--audio", at("w1")}).exitCode, 0);
    ASSERT_EQ(run(with(with({"--scene", "demo"}, edits), {"--ticks", "200", "--field", at("f2"), "--audio", at("w2")}))
                  .exitCode,
              0);
    EXPECT_EQ(readText(dir / "f1"), readText(dir / "f2"));
    EXPECT_EQ(readText(dir / "w1"), readText(dir / "w2"));
    // That is 1,280,000 bytes. Since readText gives an empty string for a missing file, this also
    // rules out that the two sound files matched only because neither was there.
    EXPECT_GT(readText(dir / "w1").size(), 200u * 1600 * 4);
}

TEST_F(HeadlessSceneFile, SaveWritesTheSceneAsTheRunLeftItWithTheRunsAtmosphere) {
    // The held D key walks the listener five cells right; the atmosphere is
    // the command line's (defaults included), not the record's start values.
    ASSERT_EQ(run({"--scene", "open", "--keys", "D", "--ticks", "5", "--temperature", "30", "--save", at("s.varn.json")})
                  .exitCode,
              0);
    Scene expected;
    loadOpenScene(expected);
    // Five cells to the right of 96,58, one for each tick.
    placeListener(expected.listener, {101, 58});
    // Only the temperature was on the command line; 0.7 and 3.6 are the defaults for humidity and
    // boost.
    setAtmosphere(expected.atmosphere, 30, 0.7, 3.6);
    EXPECT_EQ(sceneDifference(expected, savedScene("s.varn.json")), "");

    // Saved before any tick, the edits on top of a loaded file included.
    ASSERT_EQ(run({"--load", at("s.varn.json"), "--ticks", "0", "--erase", "0,0,191,115", "--no-listener",
                   "--wall", "1,2,3,4,wood,2.5", "--boost", "12", "--save", at("t.varn.json")})
                  .exitCode,
              0);
    Scene edited = expected;
    // The option names two corners, 1,2 and 3,4, while paintWallRect takes both values of one axis
    // before those of the other: 1, 3 and then 2, 4.
    paintWallRect(edited.grid, 1, 3, 2, 4, kWood, 2.5);
    deleteListener(edited.listener);
    // Only the boost was given this time, so the temperature of 30 has to come from the loaded
    // file.
    edited.atmosphere.speedBoost = 12;
    EXPECT_EQ(sceneDifference(edited, savedScene("t.varn.json")), "");
}

TEST_F(HeadlessSceneFile, TheFilesAtmosphereHoldsUnlessTheCommandLineGivesOne) {
    ASSERT_EQ(run({"--scene", "room", "--ticks", "0", "--temperature", "40", "--humidity", "0.2", "--boost", "9",
                   "--save", at("air.varn.json")})
                  .exitCode,
              0);
    // Each case pairs the options added to --load with the options that give a direct run the same
    // air. In the last one 17.8 and 3.6 are the defaults, since the direct run leaves them out.
    // They must still replace the file's 40 and 9, so an option counts as given even when its
    // value equals the default.
    const struct {
        std::vector<std::string> loaded, direct;
    } cases[] = {
        {{}, {"--temperature", "40", "--humidity", "0.2", "--boost", "9"}},
        {{"--humidity", "0.9"}, {"--temperature", "40", "--humidity", "0.9", "--boost", "9"}},
        {{"--temperature", "17.8", "--boost", "3.6"}, {"--humidity", "0.2"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> loaded{"--load", at("air.varn.json"), "--ticks", "60", "--field", at("loaded")};
        loaded.insert(loaded.end(), c.loaded.begin(), c.loaded.end());
        std::vector<std::string> direct{"--scene", "room", "--ticks", "60", "--field", at("direct")};
        direct.insert(direct.end(), c.direct.begin(), c.direct.end());
        ASSERT_EQ(run(loaded).exitCode, 0);
        ASSERT_EQ(run(direct).exitCode, 0);
        // The atmosphere is checked through its effect on the field after 60 ticks. The number
        // printed on a failure, 0, 2 or 4, tells which case it was.
        EXPECT_EQ(readText(dir / "loaded"), readText(dir / "direct")) << c.loaded.size();
    }
}

TEST_F(HeadlessSceneFile, BadLoadsExitWithTwoOneLineAndNoOutput) {
    std::ofstream(at("hot.varn.json")) << "{\"format\": \"varn-scene\", \"version\": 1,\n \"grid\": {\"width\": 192, "
                                          "\"height\": 116}, \"walls\": [], \"sources\": [],\n \"listener\": null, "
                                          "\"atmosphere\": {\"temperature\": 60, \"humidity\": 0.7, \"boost\": 3.6}}\n";
    // A valid scene, so that the cases using it can fail only because --load and --scene are
    // combined.
    std::ofstream(at("good.varn.json")) << readText(fs::path(VARN_SCENES_DIR) / "room.varn.json");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--load", at("hot.varn.json")},
         "varn-headless: --load \"" + at("hot.varn.json") +
             "\": line 3, column 50: atmosphere.temperature: 60 is out of range -20..50\n"},
        {{"--load", at("none.varn.json")},
         "varn-headless: --load \"" + at("none.varn.json") + "\": cannot open: No such file or directory\n"},
        {{"--load", dir.string()}, "varn-headless: --load \"" + dir.string() + "\": not a regular file\n"},
        {{"--load", at("good.varn.json"), "--scene", "room"}, "varn-headless: --load: not allowed with --scene\n"},
        {{"--scene", "room", "--load", at("good.varn.json")}, "varn-headless: --load: not allowed with --scene\n"},
        {{"--load"}, "varn-headless: --load: missing value; allowed: a file name\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.args;
        // The outputs come after the case's own options, so a bare --load is followed by --image.
        // The message expected for it shows that an option's name is not taken as the missing file
        // name.
        for (const char* output : {"--image", "--save"}) {
            args.push_back(output);
            args.push_back(at(std::string("out") + output));
        }
        const RunResult result = run(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, c.message);
        // Neither out--image nor out--save may exist, so the load has to fail before an output
        // file is left in the folder.
        EXPECT_EQ(files(), (std::vector<std::string>{"good.varn.json", "hot.varn.json"}));
    }
}

// The start scene's sources and every --source together: up to the most a
// scene may hold, and not one more, whether the scene is a preset or a file.
TEST_F(ScratchFolder, StartScenesHoldAtMostTheMostSourcesAScenePlays) {
    Scene demo;
    loadDemoScene(demo);
    // The totals in the cases below count on these two sources.
    ASSERT_EQ(demo.sources.size(), 2u);
    Scene nearlyFull;
    // Stops one short of the limit, with 65535 sources, so that one --source fills the scene and a
    // second is too many.
    for (std::size_t i = 0; i + 1 < kMaxSources; ++i) addSource(nearlyFull.sources, 3, 4, 440, 0.5);
    std::ofstream(at("full.varn.json")) << sceneFileText(nearlyFull);

    headless::SceneEdit source;
    source.kind = headless::SceneEdit::Kind::Source;
    source.from = CellCoord{10, 10};
    source.frequency = 440;
    source.amplitude = 0.5;
    // The total is the start scene's sources plus the options: for the Demo scene 2 + 65534 is
    // exactly 65536 and passes, while 2 + 65535 is one too many.
    const struct {
        std::string load;  // else the Demo scene
        std::size_t sourceOptions;
        std::size_t total;
    } cases[] = {{"", kMaxSources - 2, kMaxSources},
                 {"", kMaxSources - 1, kMaxSources + 1},
                 {"full.varn.json", 1, kMaxSources},
                 {"full.varn.json", 2, kMaxSources + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        headless::Options options;
        if (!c.load.empty()) options.loadPath = at(c.load);
        options.edits.assign(c.sourceOptions, source);
        const headless::Failure failed = headless::readStartScene(options);
        if (c.total <= kMaxSources) {
            EXPECT_FALSE(failed) << failed.message;
            // Being accepted is not enough: the session is prepared as well, to see that all the
            // sources reach its scene.
            auto session = std::make_unique<Session>();
            headless::prepareSession(*session, options);
            EXPECT_EQ(session->lab.scene.sources.size(), c.total);
        } else {
            EXPECT_EQ(failed.exitCode, 2);
            EXPECT_EQ(failed.message, "--source: the scene would hold " + std::to_string(c.total) +
                                          " sources; a scene holds at most 65536");
            EXPECT_EQ(options.loadedScene, nullptr);  // left as it was
        }
    }
}

TEST_F(HeadlessSceneFile, AFailedSaveExitsWithFourAndLeavesTheOldFile) {
    std::ofstream(at("kept.varn.json")) << "old";
    // Every write fails as on a full disk: a file size limit of 0, SIGXFSZ ignored.
    const std::vector<std::string> noSpace{
        "/bin/bash", "-c", "set -o pipefail; (ulimit -f 0; trap '' XFSZ; exec \"$0\" \"$@\") 2>&1 >/dev/null | cat >&2"};
    const RunResult result = run({"--scene", "clear", "--ticks", "1", "--save", at("kept.varn.json")}, noSpace);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_NE(result.err.find("--save"), std::string::npos) << result.err;
    // The old content has to survive the failed save, and the list of files shows that no partly
    // written file stays beside it.
    EXPECT_EQ(readText(dir / "kept.varn.json"), "old");
    EXPECT_EQ(files(), (std::vector<std::string>{"kept.varn.json"}));
}

}  // namespace
}  // namespace varn
