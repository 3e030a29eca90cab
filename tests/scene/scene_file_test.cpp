/*
 * Tests the scene file format by taking scenes to text and back, in memory and on disk.
 * sceneFileText turns a scene, with optional notes, into text; parseSceneFile turns text back into
 * a scene, and readSceneFile does so from a path. Round trips compare the scene and also the text
 * written from it again, so the writer keeps one form per scene while the reader accepts several.
 * Many refusal cases change one piece of a valid text and check the message. Their target is
 * loaded with something first, to show that a refused file leaves it as it was.
 */
#include "scene/scene_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scene/presets.hpp"
#include "support/random_valid_scene.hpp"

namespace varn {
namespace {

namespace fs = std::filesystem;
using testing_support::randomValidScene;
using testing_support::sceneDifference;

TEST(SceneFile, RandomScenesComeBackBitForBit) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const Scene original = randomValidScene(seed);
        const std::string text = sceneFileText(original);
        Scene loaded;
        std::string error;
        ASSERT_TRUE(parseSceneFile(text, loaded, error)) << error << "\n" << text;
        EXPECT_EQ(sceneDifference(original, loaded), "");
        // What an air cell holds after a load is a fresh cell's.
        for (const WallCell& cell : loaded.grid)
            if (!cell.isWall) {
                // The file lists walls only, so whatever an air cell held in the original is not
                // stored; a loaded grid has to start from fresh cells.
                ASSERT_TRUE(cell.material == emptyCell.material && cell.thickness == emptyCell.thickness);
            }
        // And writing the loaded scene gives the same text: one scene, one file.
        EXPECT_EQ(sceneFileText(loaded), text);
    }
}

// The drive phases are the run's, not the scene's: a loaded scene starts them
// afresh, as a preset does.
TEST(SceneFile, DrivePhasesRestartOnLoad) {
    Scene played;
    loadDemoScene(played);
    // One field is set on each source, so either one carried over through the text would make the
    // loaded scene differ from the fresh preset.
    played.sources[0].phase = 1.25;
    played.sources[1].samplePosition = 123.5;
    Scene loaded;
    std::string error;
    ASSERT_TRUE(parseSceneFile(sceneFileText(played), loaded, error)) << error;
    Scene fresh;
    loadDemoScene(fresh);
    EXPECT_EQ(sceneDifference(fresh, loaded), "");
}

TEST(SceneFile, PresetsAreAFewRectanglesAndTheWorstCaseStaysUnderTheCap) {
    Scene room;
    loadRoomScene(room);
    const std::string roomText = sceneFileText(room);
    // The frame's four sides and the wooden block.
    std::size_t rects = 0;
    // Each wall rectangle is written with one "from" key, so counting the keys counts the
    // rectangles. Resuming at + 1 steps past the last hit.
    for (std::size_t at = roomText.find("\"from\""); at != std::string::npos; at = roomText.find("\"from\"", at + 1))
        ++rects;
    EXPECT_EQ(rects, 5u);
    EXPECT_LT(roomText.size(), 1024u);

    // Every cell a wall unlike both its neighbours, with 17 digits of
    // thickness: no rectangle merges, the longest file a scene can give.
    Scene worst;
    // Stepping right or down raises (x + y) % 3 by one, modulo 3, so neighbours never share a
    // material: (0, 0) has 0 while (1, 0) and (0, 1) have 1. The small offsets, 0 to 4e-9, vary
    // the thickness too and keep it inside the allowed 0.05..3.
    for (int y = 0; y < kGridHeight; ++y)
        for (int x = 0; x < kGridWidth; ++x)
            paintWallCell(worst.grid, x, y, (x + y) % 3, 0.1234567890123456 + 1e-9 * ((x + 2 * y) % 5));
    const std::string worstText = sceneFileText(worst);
    // The reader refuses text above this size, so the writer's longest output has to stay below
    // it, or a saved scene could not be opened again.
    EXPECT_LT(worstText.size(), kSceneFileMaxBytes);
    Scene loaded;
    std::string error;
    ASSERT_TRUE(parseSceneFile(worstText, loaded, error)) << error;
    EXPECT_EQ(sceneDifference(worst, loaded), "");
}

// The built-in scenes as shipped in data/scenes, with the atmosphere
// varn-headless starts every run with.
TEST(SceneFile, ShippedScenesEqualTheBuiltInOnes) {
    const struct {
        const char* file;
        ScenePreset load;
    } shipped[] = {{"clear", clearScene}, {"open", loadOpenScene}, {"room", loadRoomScene},
                   {"corridor", loadCorridorScene}, {"demo", loadDemoScene}};
    for (const auto& s : shipped) {
        SCOPED_TRACE(s.file);
        Scene expected;
        s.load(expected);
        // Presets do not touch the atmosphere, so the expected scene still has the defaults 18.0,
        // 0.7 and 3.0 at this point, while the files store these values.
        setAtmosphere(expected.atmosphere, 17.8, 0.7, 3.6);
        Scene loaded;
        std::string error;
        ASSERT_TRUE(readSceneFile(std::string(VARN_SCENES_DIR) + "/" + s.file + ".varn.json", loaded, error)) << error;
        EXPECT_EQ(sceneDifference(expected, loaded), "");
    }
}

TEST(SceneFile, AcceptsAnyLayoutOfTheSameScene) {
    // Keys in any order, either corner first, whole numbers written as
    // decimals or exponents, escapes in strings, CRLF line ends.
    const std::string text =
        "{\"atmosphere\": {\"boost\": 0, \"humidity\": 1, \"temperature\": -20},\r\n"
        " \"listener\": null, \"sources\": [{\"amplitude\": 0, \"frequency\": 1.6e3, \"y\": 5.8e1, \"x\": 0.0}],\r\n"
        " \"walls\": [{\"to\": [10, 20], \"from\": [12, 18], \"thickness\": 3, \"material\": \"gl\\u0061ss\"}],\r\n"
        " \"grid\": {\"height\": 116, \"width\": 192}, \"version\": 1, \"format\": \"varn-scene\"}";
    // The doubled backslash leaves a JSON escape in the text, which the parser decodes to 'a',
    // giving "glass". The number 5.8e1 passes as the whole cell 58, and 1.6e3 is 1600, the top of
    // the frequency range.
    Scene scene;
    std::string error;
    ASSERT_TRUE(parseSceneFile(text, scene, error)) << error;
    Scene expected;
    // [12, 18] and [10, 20] are opposite corners of columns 10..12 and rows 18..20, both ends
    // included, which makes 9 cells. paintWallRect takes the two columns first, then the two rows.
    paintWallRect(expected.grid, 10, 12, 18, 20, kGlass, 3.0);
    addSource(expected.sources, 0, 58, 1600, 0);
    setAtmosphere(expected.atmosphere, -20, 1, 0);
    EXPECT_EQ(sceneDifference(expected, scene), "");
}

// A file that holds three sources, so a fault can name sources[2].
const std::string kValid = R"({
  "format": "varn-scene",
  "version": 1,
  "grid": {"width": 192, "height": 116},
  "walls": [
    {"from": [0, 0], "to": [9, 9], "material": "concrete", "thickness": 1.2},
    {"from": [20, 5], "to": [25, 5], "material": "glass", "thickness": 0.4}
  ],
  "sources": [
    {"x": 38, "y": 58, "frequency": 330, "amplitude": 0.78},
    {"x": 128, "y": 38, "frequency": 660, "amplitude": 0.55},
    {"x": 30, "y": 30, "frequency": 500, "amplitude": 0.7}
  ],
  "listener": {"x": 144, "y": 58},
  "atmosphere": {"temperature": 17.8, "humidity": 0.7, "boost": 3.6}
}
)";

// Changes the first occurrence only, so `from` has to be long enough to pick the wanted place:
// "y": 58 followed by a comma and "f" fits a source but not the listener. If `from` is not found,
// the test is marked failed and goes on with the text unchanged, so an edited fixture is reported
// by name and not as a puzzling parser message.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "no " << from << " in the fixture";
    else text.replace(at, from.size(), to);
    return text;
}

// `partial` defaults to true, so a case has to pass false to pin the whole message. A part is
// looked for anywhere in the message and says nothing about line and column unless it includes
// them.
struct BadFile {
    const char* what;
    std::string text;
    std::string message;  // the whole message, or a part of it when `partial`
    bool partial = true;
};

TEST(SceneFile, RefusesBadFilesWithOneLineAndChangesNothing) {
    const std::string deep = replaced(kValid, "\"version\": 1,", "\"version\": 1, \"x\": " +
                                                                     std::string(20, '[') + std::string(20, ']') + ",");
    const std::vector<BadFile> cases{
        // Not a scene file at all.
        {"empty", "", "line 1, column 1: the file is empty", false},
        {"blank", " \n ", "line 2, column 2: the file is empty", false},
        {"not JSON", "hello", "line 1, column 1: expected a value, found 'h'", false},
        {"cut short", kValid.substr(0, 400), "the file ends too early (cut short?)"},
        {"a list", "[1, 2]", "line 1, column 1: expected a scene object {...}, found a list [...]", false},
        {"other JSON", R"({"name": "x"})", "line 1, column 1: missing key \"format\": this is not a varn scene file", false},
        {"other format", replaced(kValid, "varn-scene", "varn-scenes"), "line 2, column 13: format: expected \"varn-scene\""},
        {"newer version", replaced(kValid, "\"version\": 1", "\"version\": 3"),
         "line 3, column 14: version: 3 is newer than this program reads (up to 2); a newer varn-lab wrote it", false},
        // Notes are version 2's: in a version 1 file they are unknown keys.
        {"notes in version 1", replaced(kValid, "\"grid\"", "\"title\": \"x\", \"grid\""),
         "unknown key \"title\"; allowed: format, version, grid, walls, sources, listener, atmosphere"},
        // A newer version is named as such even when it holds keys this one does not know.
        {"newer with new keys", replaced(kValid, "\"version\": 1,", "\"sky\": 1, \"version\": 3,"), "version: 3 is newer"},
        {"version 0", replaced(kValid, "\"version\": 1", "\"version\": 0"), "version: 0 is not a version number"},
        {"version as text", replaced(kValid, "\"version\": 1", "\"version\": \"1\""), "version: expected a number"},
        {"no version", replaced(kValid, "\"version\": 1,", ""), "missing key \"version\""},
        // Syntax.
        {"too deep", deep, "line 3, column 37: lists and objects nest deeper than 16 levels", false},
        {"trailing comma", replaced(kValid, "\"boost\": 3.6}", "\"boost\": 3.6,}"), "expected a key in double quotes, found '}'"},
        {"text after the end", kValid + "{}", "line 17, column 1: more text after the end of the scene: '{'", false},
        {"comment", replaced(kValid, "\"grid\"", "// grid\n\"grid\""), "expected a key in double quotes, found '/'"},
        {"NaN", replaced(kValid, "\"boost\": 3.6", "\"boost\": NaN"), "expected a value, found 'N'"},
        {"leading zero", replaced(kValid, "\"x\": 38", "\"x\": 038"), "a number may not start with 0"},
        {"raw tab in a string", replaced(kValid, "\"glass\"", "\"gl\tass\""), "a control character (byte \\x09) inside a string"},
        {"unknown escape", replaced(kValid, "\"glass\"", "\"gl\\qass\""), "an unknown escape: \\ followed by 'q'"},
        {"lone surrogate", replaced(kValid, "\"glass\"", "\"\\udc00\""), "a lone low surrogate"},
        {"missing colon", replaced(kValid, "\"listener\": {", "\"listener\" {"), "expected ':' after the key"},
        // Values.
        {"frequency too high", replaced(kValid, "\"frequency\": 500", "\"frequency\": 1700"),
         "line 12, column 37: sources[2].frequency: 1700 is out of range 60..1600", false},
        {"amplitude below 0", replaced(kValid, "\"amplitude\": 0.55", "\"amplitude\": -0.1"),
         "sources[1].amplitude: -0.1 is out of range 0..1"},
        {"overflowing number", replaced(kValid, "\"frequency\": 330", "\"frequency\": 1e999"),
         "sources[0].frequency: 1e999 is too large or too small for a number"},
        {"number as text", replaced(kValid, "\"frequency\": 330", "\"frequency\": \"330\""),
         "sources[0].frequency: expected a number, found a string"},
        {"half a cell", replaced(kValid, "\"x\": 128", "\"x\": 128.5"), "sources[1].x: 128.5 is not a whole number"},
        {"source off the grid", replaced(kValid, "\"y\": 58, \"f", "\"y\": 116, \"f"),
         "sources[0].y: 116 is out of range 0..115"},
        {"wall off the grid", replaced(kValid, "\"to\": [9, 9]", "\"to\": [192, 9]"), "walls[0].to[0]: 192 is out of range 0..191"},
        {"negative cell", replaced(kValid, "\"from\": [20, 5]", "\"from\": [20, -1]"),
         "walls[1].from[1]: -1 is out of range 0..115"},
        {"three coordinates", replaced(kValid, "[9, 9]", "[9, 9, 9]"), "walls[0].to: expected [x, y], found more than two numbers"},
        {"unknown material", replaced(kValid, "\"glass\"", "\"steel\""),
         "walls[1].material: \"steel\" is not a material; allowed: concrete, glass, wood"},
        {"material in capitals", replaced(kValid, "\"glass\"", "\"Glass\""), "\"Glass\" is not a material"},
        {"too thin", replaced(kValid, "\"thickness\": 0.4", "\"thickness\": 0.04"), "walls[1].thickness: 0.04 is out of range 0.05..3"},
        {"overlapping walls", replaced(kValid, "\"from\": [20, 5]", "\"from\": [5, 5]"),
         "line 7, column 5: walls[1]: cell 5,5 is also in walls[0]; each wall cell is described once", false},
        {"hot air", replaced(kValid, "\"temperature\": 17.8", "\"temperature\": 50.5"),
         "atmosphere.temperature: 50.5 is out of range -20..50"},
        {"another grid", replaced(kValid, "\"width\": 192", "\"width\": 200"),
         "grid.width: 200 does not match this program's grid of 192 x 116 cells"},
        // Shape.
        {"misspelt key", replaced(kValid, "\"amplitude\": 0.7}", "\"amplitud\": 0.7}"),
         "sources[2]: unknown key \"amplitud\"; allowed: x, y, frequency, amplitude"},
        {"misspelt top key", replaced(kValid, "\"sources\"", "\"sorces\""), "unknown key \"sorces\"; allowed: format, version"},
        {"key twice", replaced(kValid, "\"x\": 144,", "\"x\": 144, \"x\": 145,"), "listener.x: appears twice"},
        {"no listener key", replaced(kValid, "\"listener\": {\"x\": 144, \"y\": 58},", ""), "missing key \"listener\""},
        {"missing thickness", replaced(kValid, ", \"thickness\": 1.2", ""), "walls[0]: missing key \"thickness\""},
        {"listener as a list", replaced(kValid, "{\"x\": 144, \"y\": 58}", "[144, 58]"),
         "listener: expected an object {...} or null, found a list [...]"},
        {"walls as an object", replaced(kValid, "\"walls\": [", "\"walls\": {\"a\": 1}, \"w\": ["),
         "walls: expected a list [...], found an object {...}"},
        {"too large", std::string(kSceneFileMaxBytes + 1, ' '), "larger than 4 MiB; not a scene file", false},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        loadDemoScene(scene);
        const std::string before = sceneFileText(scene);
        // The generation is not one of the file's keys, so equal text would not reveal a change in
        // it; it has to be compared separately.
        const auto generation = scene.grid.generation;
        std::string error;
        // The oversized text is all blanks and yet expects the size message, not "the file is
        // empty", so the size has to be checked before parsing.
        EXPECT_FALSE(parseSceneFile(c.text, scene, error));
        if (c.partial) EXPECT_NE(error.find(c.message), std::string::npos) << error;
        else EXPECT_EQ(error, c.message);
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(sceneFileText(scene), before);
        EXPECT_EQ(scene.grid.generation, generation);
    }
}

// The texts hold what a JSON string must escape (quote, backslash, newline, tab) as well as two
// non-ASCII characters, one of them spelled as its three UTF-8 bytes.
const SceneNotes kNotes{"Two \"slits\"", "Line one\nline two, \u00e9 \\ tab\tend",
                        {"Move the source.", "Narrow the slits \xe2\x80\x94 then widen them."},
                        SceneFileView::Acoustic};

TEST(SceneFile, NotesComeBackAndOnlyThenIsTheFileVersion2) {
    const Scene original = randomValidScene(7);
    const std::string plain = sceneFileText(original);
    // No notes: the text of a version 1 file, byte for byte, as before notes existed.
    EXPECT_NE(plain.find("\"version\": 1,"), std::string::npos);
    EXPECT_EQ(sceneFileText(original, SceneNotes{}), plain);

    // Each note alone is enough to make version 2, and each comes back exactly.
    std::vector<SceneNotes> cases{kNotes, SceneNotes{}, SceneNotes{}, SceneNotes{}};
    cases[1].title = "Only a title";
    cases[2].explanation = "Only an explanation";
    cases[3].thingsToTry = {"Only one thing"};
    // None of these is the default: an empty SceneNotes writes version 1, yet each of the three
    // values alone must bring version 2. `view` thus has an unset state apart from Heat, Waves and
    // Acoustic.
    for (const SceneFileView view : {SceneFileView::Heat, SceneFileView::Waves, SceneFileView::Acoustic}) {
        SceneNotes onlyView;
        onlyView.view = view;
        cases.push_back(onlyView);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string text = sceneFileText(original, cases[i]);
        EXPECT_NE(text.find("\"version\": 2,"), std::string::npos) << text;
        Scene loaded;
        SceneNotes notes;
        std::string error;
        ASSERT_TRUE(parseSceneFile(text, loaded, notes, error)) << error << "\n" << text;
        EXPECT_EQ(sceneDifference(original, loaded), "");
        EXPECT_EQ(notes, cases[i]);
        EXPECT_EQ(sceneFileText(loaded, notes), text);
        // Without the notes the scene still reads, and writes as version 1.
        Scene bare;
        // This overload takes no notes but still accepts version 2 text. It drops the notes, so
        // saving from `bare` loses them and falls back to version 1.
        ASSERT_TRUE(parseSceneFile(text, bare, error)) << error;
        EXPECT_EQ(sceneFileText(bare), plain);
    }

    // A version 1 file read with notes gives none, and replaces earlier ones.
    SceneNotes notes = kNotes;
    Scene loaded;
    std::string error;
    ASSERT_TRUE(parseSceneFile(plain, loaded, notes, error)) << error;
    EXPECT_TRUE(notes.empty());
}

TEST(SceneFile, RefusesBadNotesNamingThePlaceAndKeepsTheOldOnes) {
    const std::string v2 = replaced(kValid, "\"version\": 1,", "\"version\": 2,\n  \"title\": \"T\", \"view\": \"acoustic\",");
    {
        // Checks first that the unchanged text is accepted; otherwise the cases below could be
        // refused for a fault in the fixture itself.
        Scene scene;
        SceneNotes notes;
        std::string error;
        ASSERT_TRUE(parseSceneFile(v2, scene, notes, error)) << error;
        EXPECT_EQ(notes.title, "T");
        EXPECT_EQ(notes.view, SceneFileView::Acoustic);
    }
    std::string things = "[";
    // Runs from 0 to 20 inclusive, making 21 items. Items 0 to 19 fill the limit of 20, so item 20
    // is the first one too many, as the message says.
    for (int i = 0; i <= 20; ++i) things += std::string(i ? ", " : "") + "\"x\"";
    things += "]";
    // The title of 201 bytes is one over the limit. The byte FF never occurs in UTF-8, and C0 AF
    // is a two-byte form of '/', which UTF-8 allows only as the single byte 2F.
    const std::vector<BadFile> cases{
        {"title as a number", replaced(v2, "\"title\": \"T\"", "\"title\": 5"),
         "line 4, column 12: title: expected a string, found a number", false},
        {"unknown view", replaced(v2, "\"acoustic\"", "\"sound\""),
         "line 4, column 25: view: \"sound\" is not a view; allowed: heat, waves, acoustic", false},
        {"view in capitals", replaced(v2, "\"acoustic\"", "\"Acoustic\""), "view: \"Acoustic\" is not a view"},
        {"things as a string", replaced(v2, "\"title\"", "\"thingsToTry\": \"look\", \"title\""),
         "thingsToTry: expected a list [...], found a string"},
        {"a thing as a number", replaced(v2, "\"title\"", "\"thingsToTry\": [\"a\", 2], \"title\""),
         "thingsToTry[1]: expected a string, found a number"},
        {"too many things", replaced(v2, "\"title\"", "\"thingsToTry\": " + things + ", \"title\""),
         "thingsToTry[20]: at most 20 things to try"},
        {"title too long", replaced(v2, "\"T\"", "\"" + std::string(201, 'T') + "\""), "title: longer than 200 bytes"},
        {"not UTF-8", replaced(v2, "\"T\"", "\"T\xff\""), "title: not UTF-8 text"},
        {"overlong UTF-8", replaced(v2, "\"T\"", "\"\xc0\xaf\""), "title: not UTF-8 text"},
        {"title twice", replaced(v2, "\"view\"", "\"title\": \"U\", \"view\""), "title: appears twice"},
        {"misspelt note", replaced(v2, "\"title\"", "\"titel\""),
         "unknown key \"titel\"; allowed: format, version, grid, walls, sources, listener, atmosphere, title, "
         "explanation, thingsToTry, view"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        loadDemoScene(scene);
        const std::string before = sceneFileText(scene);
        SceneNotes notes = kNotes;
        std::string error;
        EXPECT_FALSE(parseSceneFile(c.text, scene, notes, error));
        if (c.partial) EXPECT_NE(error.find(c.message), std::string::npos) << error;
        else EXPECT_EQ(error, c.message);
        EXPECT_EQ(sceneFileText(scene), before);
        EXPECT_EQ(notes, kNotes);
    }
}

// As many sources as a scene may hold read back; one more is refused where
// it starts, and the scene read into is left as it was.
TEST(SceneFile, HoldsAtMostTheMostSourcesAScenePlays) {
    Scene full;
    // Coordinates cycle through 10 columns and 7 rows, so many sources share a cell. Unlike
    // overlapping walls, that is accepted; only their number is limited.
    for (std::size_t i = 0; i < kMaxSources; ++i)
        addSource(full.sources, static_cast<double>(i % 10), static_cast<double>(i % 7), 440, 0.5);
    Scene read;
    std::string error;
    ASSERT_TRUE(parseSceneFile(sceneFileText(full), read, error)) << error;
    EXPECT_EQ(read.sources.size(), kMaxSources);

    // Indexes 0 to 65535 are already filled, so this copy of the last source lands at index 65536,
    // the one named in the message.
    full.sources.push_back(full.sources.back());
    const std::string text = sceneFileText(full);
    ASSERT_LE(text.size(), kSceneFileMaxBytes);  // refused for its sources, not its size
    Scene demo;
    loadDemoScene(demo);
    const std::string before = sceneFileText(demo);
    EXPECT_FALSE(parseSceneFile(text, demo, error));
    EXPECT_NE(error.find("sources[65536]: a scene holds at most 65536 sources"), std::string::npos) << error;
    EXPECT_EQ(sceneFileText(demo), before);
}

TEST(SceneFile, ShowsStrangeTextInMessagesAsEscapesAndCutsItShort) {
    Scene scene;
    std::string error;
    // The JSON escape decodes to the ESC byte, and ESC [2J clears a terminal, so the message must
    // show that byte as visible characters instead. The 60 letters after it make the name long
    // enough to be cut, which the "..." before the closing quote shows.
    EXPECT_FALSE(parseSceneFile(replaced(kValid, "\"glass\"", "\"\\u001b[2J" + std::string(60, 'x') + "\""), scene, error));
    EXPECT_NE(error.find("walls[1].material: \"\\x1b[2Jxxx"), std::string::npos) << error;
    EXPECT_NE(error.find("xxx...\" is not a material"), std::string::npos) << error;
}

class SceneFileOnDisk : public testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "varn-scene-file-test.XXXXXX").string();
        // mkdtemp writes the final name over the six X's in place, so it needs a writable buffer,
        // and `dir` may be taken from `pattern` only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(SceneFileOnDisk, ReadsOnlyRegularFilesUpToTheCap) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(dir / "good.varn.json") << kValid;
#ifndef __EMSCRIPTEN__
    // Node's file system, which the WebAssembly build runs on, has no FIFOs.
    mkfifo((dir / "pipe").c_str(), 0600);
#endif
    fs::create_directory(dir / "folder");
    // Sparse: larger than the cap without using the disk.
    const int fd = open((dir / "huge.varn.json").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Extends the empty file to one byte above the cap.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kSceneFileMaxBytes) + 1), 0);
    close(fd);

    const struct {
        const char* name;
        const char* message;
    } refused[] = {{"missing.varn.json", "cannot open: No such file or directory"},
#ifndef __EMSCRIPTEN__
                   {"pipe", "not a regular file"},
#endif
                   {"folder", "not a regular file"},
                   {"huge.varn.json", "larger than 4 MiB; not a scene file"}};
    // Nothing ever writes to the pipe. A plain blocking open for reading would wait for a writer,
    // so the reader has to find out what kind of file it is without hanging on it.
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        Scene scene;
        loadRoomScene(scene);
        std::string error;
        EXPECT_FALSE(readSceneFile((dir / r.name).string(), scene, error));
        EXPECT_EQ(error, r.message);
        Scene room;
        loadRoomScene(room);
        EXPECT_EQ(sceneDifference(room, scene), "");
    }

    Scene scene;
    std::string error;
    ASSERT_TRUE(readSceneFile((dir / "good.varn.json").string(), scene, error)) << error;
    EXPECT_EQ(scene.sources.size(), 3u);
    // (25, 5) is the far corner of the second wall in `kValid`, so this also shows that `to` is
    // included in the rectangle.
    EXPECT_TRUE(scene.grid[cellIndex(25, 5)].isWall);
    EXPECT_EQ(scene.grid[cellIndex(25, 5)].material, kGlass);
}

}  // namespace
}  // namespace varn
