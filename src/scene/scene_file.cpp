/*
 * Turns a scene and its notes into JSON text and back, and moves that text to and from disk.
 * Writing reduces the wall grid to rectangles and appends every section to one string. Reading
 * goes over the text twice: checkHeader() walks all of it with a cursor of its own and sets
 * version_, then read() starts again from the beginning and picks the allowed keys by that
 * version. The helpers in between report trouble by throwing a Refusal or a JsonError, which
 * parseSceneFile() turns into false and a message with line and column. The caller's scene and
 * notes are replaced only once the whole text has been accepted.
 */
#include "scene/scene_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

#include "scene/json_cursor.hpp"
#include "scene/materials.hpp"
#include "base/json_text.hpp"
#include "base/number_text.hpp"
#include "base/safe_file.hpp"

namespace varn {

namespace {

// Written by sceneFileText() and compared by checkHeader(), whose refusal message repeats the name
// as a literal and has to change with it.
constexpr const char* kFormatName = "varn-scene";
// Indexed by MaterialId, so the order must follow MaterialKind: the writer looks names up by id
// and readWalls() turns the position found back into an id.
constexpr const char* kMaterialNames[3] = {"concrete", "glass", "wood"};

// Position i names the view whose enum value is i + 1; sceneFileViewName() and
// sceneFileViewNamed() both count on that shift.
constexpr const char* kViewNames[3] = {"heat", "waves", "acoustic"};

// Shortest text that reads back as the same double.
std::string number(double value) { return shortestText(value); }

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF): the notes are shown as text, and bytes that
// are not text would show as something other than what the file holds.
bool isUtf8(std::string_view text) {
    // Decodes one sequence per round, with i on its lead byte. Empty text passes, as the loop has
    // nothing to object to.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) { ++i; continue; }
        // The lead byte gives the length and the top bits of the code. C0 and C1 are left out
        // because they could only start overlong forms, F5 and up because they lie past U+10FFFF,
        // and 80..BF because they only continue a sequence.
        if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; code = lead & 0x1Fu; }
        else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; code = lead & 0x0Fu; }
        else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; code = lead & 0x07u; }
        else return false;
        // The bytes left include the lead, so there must be more of them than `extra`. A text
        // ending in E2 82 has 2 left where 2 more are needed after the lead, and is refused before
        // the loop could read past the end.
        if (text.size() - i <= static_cast<std::size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0u) != 0x80u) return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends
            // as 0x20AC.
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms show only in the finished code: E0 80 80 decodes to 0, below the 0x800
        // where three bytes begin. Two-byte forms need no test here, since a lead of C2 or more
        // already means at least 0x80.
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// ---- Writing ---------------------------------------------------------------

struct WallRect {
    // Both corners are inclusive, with x0 <= x1 and y0 <= y1; a single cell has equal corners.
    int x0, y0, x1, y1;
    // A row of MaterialTable, already clamped by wallRects(), so it can index kMaterialNames
    // directly.
    MaterialId material;
    double thickness;
};

// Two wall cells belong to one rectangle when they act alike to the last bit.
bool sameWall(const WallCell& a, const WallCell& b) {
    // Comparing row addresses makes ids alike when they clamp to the same row: 2 and 7 are both
    // wood. Comparing bits instead of values keeps 0.0 and -0.0 apart and lets a NaN match itself.
    return &materialRow(a.material) == &materialRow(b.material) &&
           std::bit_cast<std::uint64_t>(a.thickness) == std::bit_cast<std::uint64_t>(b.thickness);
}

// Sweeps the grid row by row, cuts each row into the longest runs of like cells, and lets a run
// extend the rectangle above it when both span the same columns. Runs at columns 2..5 in rows 0
// and 1 and at 2..3 in row 2 give two rectangles, (2,0)-(5,1) and (2,2)-(3,2). Every wall cell
// lands in exactly one rectangle, which readWalls() insists on.
std::vector<WallRect> wallRects(const WallGrid& grid) {
    std::vector<WallRect> done;
    // The rectangles still growing downwards, by their left column.
    std::map<int, WallRect> open;
    for (int y = 0; y < kGridHeight; ++y) {
        // Rectangles that reach row y. Runs in a row do not overlap, so the left column is a
        // unique key.
        std::map<int, WallRect> next;
        for (int x = 0; x < kGridWidth;) {
            const WallCell& cell = grid[cellIndex(x, y)];
            if (!cell.isWall) {
                ++x;
                continue;
            }
            int end = x;
            // The bound is tested first, so the cell beyond the last column is never looked up.
            while (end + 1 < kGridWidth && grid[cellIndex(end + 1, y)].isWall &&
                   sameWall(grid[cellIndex(end + 1, y)], cell))
                ++end;
            const auto above = open.find(x);
            // The left column matches through the map key; the right column and the wall must
            // match too, or the grown shape would cover cells that are not its own.
            if (above != open.end() && above->second.x1 == end &&
                sameWall(WallCell{true, above->second.material, above->second.thickness}, cell)) {
                WallRect grown = above->second;
                grown.y1 = y;
                // Taken out of `open`, so that what remains there after the row is exactly the
                // rectangles that stopped growing.
                open.erase(above);
                next.emplace(x, grown);
            } else {
                // The distance from the start of the table is the clamped id: a stored 9 comes out
                // as 2.
                const MaterialId material =
                    static_cast<MaterialId>(&materialRow(cell.material) - MaterialTable.data());
                next.emplace(x, WallRect{x, y, end, y, material, cell.thickness});
            }
            x = end + 1;
        }
        // No run in this row continued these, so they ended at the row above.
        for (const auto& [x, rect] : open) done.push_back(rect);
        open = std::move(next);
    }
    // The rectangles that reach the bottom row have no later row to close them.
    for (const auto& [x, rect] : open) done.push_back(rect);
    // Rectangles were collected in the order they ended. Sorting by top-left corner gives an order
    // that depends on the grid alone, without ties, since no two rectangles share a corner cell.
    std::sort(done.begin(), done.end(), [](const WallRect& a, const WallRect& b) {
        return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
    });
    return done;
}

// ---- Reading ---------------------------------------------------------------

// A refusal: where in the text, and the message without the position.
struct Refusal {
    std::size_t offset;
    std::string message;
};

std::string rangeText(double lo, double hi) { return number(lo) + ".." + number(hi); }

// The separator goes in front of a key once something has been written, so {"x", "y"} gives "x,
// y".
std::string joinKeys(std::initializer_list<const char*> keys) {
    std::string out;
    for (const char* key : keys) out += (out.empty() ? "" : ", ") + std::string(key);
    return out;
}

// Reads one text once: checkHeader() has to come first because read() depends on version_, and
// read() uses up cursor_. Only a view of the text is held, so the text must outlive the reader.
class SceneReader {
public:
    explicit SceneReader(std::string_view text) : text_(text), cursor_(text, kSceneFileMaxDepth) {}

    // First the whole text's syntax and its format and version, so a file cut
    // short or a newer version is named as such whatever else it holds.
    void checkHeader();
    // Then the scene itself, into `scene`, and its notes.
    void read(Scene& scene, SceneNotes& notes);

private:
    // `where` is a path such as walls[2].material, put in front of the message; it is empty for
    // the top-level object. The throw ends the whole read, so callers need no error path of their
    // own.
    [[noreturn]] void fail(std::size_t offset, const std::string& where, const std::string& what) const {
        throw Refusal{offset, where.empty() ? what : where + ": " + what};
    }

    void expectKind(json::Kind kind, const std::string& where);
    // Where the next value starts, past any white space.
    std::size_t valueAt() {
        cursor_.peek();
        return cursor_.offset();
    }
    double numberIn(const std::string& where, double lo, double hi);
    int wholeIn(const std::string& where, int lo, int hi);
    CellCoord cellPair(const std::string& where);
    // Calls member(index of the key) for each key in `keys`; refuses unknown
    // and repeated keys, and missing ones among the first `required` (all
    // when negative).
    template <typename Member>
    void object(const std::string& where, std::initializer_list<const char*> keys, Member member,
                int required = -1);
    template <typename Item>
    void list(const std::string& where, Item item);

    void readGrid();
    void readWalls(WallGrid& grid);
    void readSources(SourceList& sources);
    void readListener(Listener& listener);
    void readAtmosphere(Atmosphere& atmosphere);
    std::string text(const std::string& where, std::size_t maxBytes);
    void readThingsToTry(std::vector<std::string>& things);
    SceneFileView readView();

    // Kept beside the cursor so that checkHeader() can start further cursors at places it has
    // found.
    std::string_view text_;
    // Set by checkHeader() to a value from 1 to kSceneFileVersion.
    int version_ = 1;
    // Left alone by checkHeader(), so read() finds it at the start of the text.
    json::Cursor cursor_;
};

// Looks without consuming. Afterwards cursor_.offset() is the start of the value, which callers
// save before reading it so that a later refusal points there.
void SceneReader::expectKind(json::Kind kind, const std::string& where) {
    const json::Kind found = cursor_.peek();
    if (found != kind)
        fail(cursor_.offset(), where,
             std::string("expected ") + json::kindName(kind) + ", found " + json::kindName(found));
}

double SceneReader::numberIn(const std::string& where, double lo, double hi) {
    expectKind(json::Kind::Number, where);
    const std::size_t at = cursor_.offset();
    const json::Number n = cursor_.number();
    // A number token can be as long as the file, so messages show its first 40 bytes at most.
    const std::string shown = std::string(n.text.substr(0, 40)) + (n.text.size() > 40 ? "..." : "");
    // Tested before the range, so 1e999 is reported as too large for a number and not as outside
    // the limits.
    if (!n.representable) fail(at, where, shown + " is too large or too small for a number");
    // Both limits are allowed. The negated form would also refuse a NaN, for which every
    // comparison is false.
    if (!(n.value >= lo && n.value <= hi))
        fail(at, where, shown + " is out of range " + rangeText(lo, hi));
    return n.value;
}

// Goes by the value and not by the spelling: 5.0 and 1e2 pass as 5 and 100, while 5.5 is refused.
int SceneReader::wholeIn(const std::string& where, int lo, int hi) {
    expectKind(json::Kind::Number, where);
    const std::size_t at = cursor_.offset();
    const json::Number n = cursor_.number();
    const std::string shown = std::string(n.text.substr(0, 40)) + (n.text.size() > 40 ? "..." : "");
    if (!n.representable || n.value != std::trunc(n.value))
        fail(at, where, shown + " is not a whole number");
    if (!(n.value >= lo && n.value <= hi)) fail(at, where, shown + " is out of range " + rangeText(lo, hi));
    // The range test above keeps the value between two ints, so the conversion cannot overflow.
    return static_cast<int>(n.value);
}

// Reads exactly [x, y], each within the grid, so the result can go straight to cellIndex(). The
// third nextItem() has to return false: it refuses a third number and also ends the list.
CellCoord SceneReader::cellPair(const std::string& where) {
    expectKind(json::Kind::Array, where);
    const std::size_t at = cursor_.offset();
    cursor_.beginArray();
    CellCoord cell;
    if (!cursor_.nextItem()) fail(at, where, "expected [x, y], found an empty list");
    cell.x = wholeIn(where + "[0]", 0, kGridWidth - 1);
    if (!cursor_.nextItem()) fail(at, where, "expected [x, y], found one number");
    cell.y = wholeIn(where + "[1]", 0, kGridHeight - 1);
    if (cursor_.nextItem()) fail(at, where, "expected [x, y], found more than two numbers");
    return cell;
}

// Keys are handled in the order of the text, but member() gets the position in `keys`, so the
// switch statements of the callers must change together with their key lists. member() must read
// exactly one value, or the cursor would not stand at the next key.
template <typename Member>
void SceneReader::object(const std::string& where, std::initializer_list<const char*> keys,
                         Member member, int required) {
    expectKind(json::Kind::Object, where);
    const std::size_t start = cursor_.offset();
    const std::string prefix = where.empty() ? "" : where + ".";
    std::vector<bool> seen(keys.size(), false);
    cursor_.beginObject();
    std::string key;
    while (true) {
        if (!cursor_.nextMember(key)) break;
        const std::size_t keyAt = cursor_.keyOffset();
        const auto found = std::find_if(keys.begin(), keys.end(), [&](const char* k) { return key == k; });
        // Unknown keys are refused: a misspelt key would otherwise be dropped
        // without a word, and the scene would silently differ from the file.
        if (found == keys.end())
            fail(keyAt, where, "unknown key " + json::quotedForMessage(key) + "; allowed: " + joinKeys(keys));
        const auto index = static_cast<std::size_t>(found - keys.begin());
        // With {"x": 1, "x": 2} the second x is refused at its own position, so neither value
        // silently wins.
        if (seen[index]) fail(keyAt, prefix + key, "appears twice");
        seen[index] = true;
        member(index, prefix + key);
    }
    // Optional keys therefore have to stand at the end of `keys`: with 7 required out of 11, the
    // last four may be absent.
    const std::size_t mustHave = required < 0 ? keys.size() : static_cast<std::size_t>(required);
    // A missing key has no position of its own and is known only after the closing brace, so the
    // message points at the start of the object. The first one missing in the order of `keys` is
    // named.
    for (std::size_t i = 0; i < mustHave; ++i)
        if (!seen[i]) fail(start, where, std::string("missing key \"") + keys.begin()[i] + "\"");
}

// Gives item() the path of each entry, such as walls[0] and walls[1]. item() must read exactly one
// value or throw.
template <typename Item>
void SceneReader::list(const std::string& where, Item item) {
    expectKind(json::Kind::Array, where);
    cursor_.beginArray();
    for (std::size_t i = 0; cursor_.nextItem(); ++i) item(where + "[" + std::to_string(i) + "]");
}

// Walks the top-level members only to note where the format and version values start, and judges
// them after the whole text has been read. Broken syntax is thus reported ahead of a wrong format,
// and a wrong format ahead of a wrong version.
void SceneReader::checkHeader() {
    json::Cursor pass(text_, kSceneFileMaxDepth);
    const json::Kind top = pass.peek();
    if (top != json::Kind::Object)
        fail(pass.offset(), "", std::string("expected a scene object {...}, found ") + json::kindName(top));
    const std::size_t start = pass.offset();
    // Meaningful only when the matching flag below is set, as 0 is also a real offset.
    std::size_t formatAt = 0, versionAt = 0;
    bool hasFormat = false, hasVersion = false;
    pass.beginObject();
    std::string key;
    while (pass.nextMember(key)) {
        // Moves past the white space after the colon, so that offset() is the value itself.
        pass.peek();
        // The first occurrence counts here; a repeated key is left for object() to refuse during
        // read().
        if (key == "format" && !hasFormat) {
            hasFormat = true;
            formatAt = pass.offset();
        } else if (key == "version" && !hasVersion) {
            hasVersion = true;
            versionAt = pass.offset();
        }
        pass.skip();
    }
    pass.end();

    if (!hasFormat) fail(start, "", "missing key \"format\": this is not a varn scene file");
    // This cursor counts from formatAt, so refusals pass formatAt itself and not at.offset(). The
    // same holds for the version below.
    json::Cursor at(text_.substr(formatAt), kSceneFileMaxDepth);
    // The kind is tested first because string() may only be asked for when a string comes next.
    if (at.peek() != json::Kind::String || at.string() != kFormatName)
        fail(formatAt, "format", "expected \"varn-scene\": this is not a varn scene file");
    if (!hasVersion) fail(start, "", "missing key \"version\"");
    json::Cursor version(text_.substr(versionAt), kSceneFileMaxDepth);
    if (version.peek() != json::Kind::Number) fail(versionAt, "version", "expected a number");
    const json::Number n = version.number();
    const std::string shown = std::string(n.text.substr(0, 40)) + (n.text.size() > 40 ? "..." : "");
    // 0, -1 and 1.5 are no versions at all, whereas 1.0 passes as 1. Larger whole numbers go on to
    // the test for a newer file.
    if (!n.representable || n.value != std::trunc(n.value) || n.value < 1)
        fail(versionAt, "version", shown + " is not a version number (1, 2, ...)");
    if (n.value > kSceneFileVersion)
        fail(versionAt, "version",
             shown + " is newer than this program reads (up to " + std::to_string(kSceneFileVersion) +
                 "); a newer varn-lab wrote it");
    version_ = static_cast<int>(n.value);
}

// The grid size is fixed in the program, so the two numbers are compared and not stored.
void SceneReader::readGrid() {
    object("grid", {"width", "height"}, [&](std::size_t key, const std::string& where) {
        const std::size_t at = valueAt();
        const int want = key == 0 ? kGridWidth : kGridHeight;
        // The wide range, 1 to 1048576, lets a file made for another grid size reach the message
        // about the mismatch instead of a bare range error.
        const int got = wholeIn(where, 1, 1 << 20);
        if (got != want)
            fail(at, where,
                 std::to_string(got) + " does not match this program's grid of " +
                     std::to_string(kGridWidth) + " x " + std::to_string(kGridHeight) + " cells");
    });
}

void SceneReader::readWalls(WallGrid& grid) {
    // Which rectangle described each cell: every wall cell is described once,
    // so no rectangle silently paints over another and the work stays within
    // one pass over the grid however many rectangles a file lists.
    std::vector<int> describedBy(kCellCount, -1);
    // Position of the current rectangle in the list, stored in describedBy so that a clash can
    // name the earlier one.
    int index = 0;
    list("walls", [&](const std::string& where) {
        const std::size_t at = valueAt();
        CellCoord from, to;
        MaterialId material = 0;
        double thickness = 0;
        // All four keys are required but may come in any order, so painting waits until the object
        // has been read completely.
        object(where, {"from", "to", "material", "thickness"}, [&](std::size_t key, const std::string& field) {
            switch (key) {
                case 0: from = cellPair(field); break;
                case 1: to = cellPair(field); break;
                case 2: {
                    expectKind(json::Kind::String, field);
                    const std::size_t nameAt = cursor_.offset();
                    const std::string name = cursor_.string();
                    const auto found = std::find_if(std::begin(kMaterialNames), std::end(kMaterialNames),
                                                    [&](const char* m) { return name == m; });
                    if (found == std::end(kMaterialNames))
                        fail(nameAt, field,
                             json::quotedForMessage(name) + " is not a material; allowed: concrete, glass, wood");
                    // The position in kMaterialNames is the id.
                    material = static_cast<MaterialId>(found - std::begin(kMaterialNames));
                    break;
                }
                default: thickness = numberIn(field, kFileThicknessMin, kFileThicknessMax); break;
            }
        });
        // Either corner may come first, as with --wall.
        for (int y = std::min(from.y, to.y); y <= std::max(from.y, to.y); ++y) {
            // Both ends are included: from [5, 2] to [3, 4] covers columns 3..5 and rows 2..4,
            // nine cells.
            for (int x = std::min(from.x, to.x); x <= std::max(from.x, to.x); ++x) {
                int& owner = describedBy[static_cast<std::size_t>(cellIndex(x, y))];
                // A wall from [0, 0] to [3, 0] followed by one from [3, 0] to [3, 5] is refused at
                // cell 3,0, naming walls[0]. Two walls that meet at a corner must leave that cell
                // to one of them.
                if (owner >= 0)
                    fail(at, where,
                         "cell " + std::to_string(x) + "," + std::to_string(y) + " is also in walls[" +
                             std::to_string(owner) + "]; each wall cell is described once");
                owner = index;
                paintWallCell(grid, x, y, material, thickness);
            }
        }
        ++index;
    });
}

void SceneReader::readSources(SourceList& sources) {
    list("sources", [&](const std::string& where) {
        // Checked before the entry is read, so the message points at the first source too many;
        // exactly kMaxSources are accepted.
        if (sources.size() >= kMaxSources)
            fail(valueAt(), where, "a scene holds at most " + std::to_string(kMaxSources) + " sources");
        SoundSource s;
        object(where, {"x", "y", "frequency", "amplitude"}, [&](std::size_t key, const std::string& field) {
            switch (key) {
                case 0: s.x = wholeIn(field, 0, kGridWidth - 1); break;
                case 1: s.y = wholeIn(field, 0, kGridHeight - 1); break;
                case 2: s.frequency = numberIn(field, kFileFrequencyMin, kFileFrequencyMax); break;
                default: s.amplitude = numberIn(field, kFileAmplitudeMin, kFileAmplitudeMax); break;
            }
        });
        // Added after the object is complete, and in the order of the file, which is the mixing
        // order.
        addSource(sources, s.x, s.y, s.frequency, s.amplitude);
    });
}

void SceneReader::readListener(Listener& listener) {
    // null is what sceneFileText() writes for a listener that is not present.
    if (cursor_.peek() == json::Kind::Null) {
        cursor_.null();
        listener = Listener{};
        return;
    }
    // object() would refuse other kinds as well, but its message would not say that null is
    // allowed.
    if (cursor_.peek() != json::Kind::Object)
        fail(cursor_.offset(), "listener",
             std::string("expected an object {...} or null, found ") + json::kindName(cursor_.peek()));
    CellCoord cell;
    object("listener", {"x", "y"}, [&](std::size_t key, const std::string& field) {
        if (key == 0) cell.x = wholeIn(field, 0, kGridWidth - 1);
        else cell.y = wholeIn(field, 0, kGridHeight - 1);
    });
    placeListener(listener, cell);
}

// All three values are required, matching the writer, which puts them in every file.
void SceneReader::readAtmosphere(Atmosphere& atmosphere) {
    object("atmosphere", {"temperature", "humidity", "boost"}, [&](std::size_t key, const std::string& field) {
        switch (key) {
            case 0: atmosphere.temperatureC = numberIn(field, kFileTemperatureMin, kFileTemperatureMax); break;
            case 1: atmosphere.humidity = numberIn(field, kFileHumidityMin, kFileHumidityMax); break;
            default: atmosphere.speedBoost = numberIn(field, kFileBoostMin, kFileBoostMax); break;
        }
    });
}

// The limit counts bytes of the string as read, not characters, so an é takes two. Encoding is
// checked first, so text that fails both tests is reported as not UTF-8.
std::string SceneReader::text(const std::string& where, std::size_t maxBytes) {
    expectKind(json::Kind::String, where);
    const std::size_t at = cursor_.offset();
    std::string value = cursor_.string();
    if (!isUtf8(value)) fail(at, where, "not UTF-8 text");
    if (value.size() > maxBytes)
        fail(at, where, "longer than " + std::to_string(maxBytes) + " bytes");
    return value;
}

void SceneReader::readThingsToTry(std::vector<std::string>& things) {
    list("thingsToTry", [&](const std::string& where) {
        // Counts the entries kept so far, so empty ones dropped below do not use up the limit. The
        // index in `where` still counts them, as it follows the file.
        if (things.size() >= kSceneThingsToTryMax)
            fail(valueAt(), where, "at most " + std::to_string(kSceneThingsToTryMax) + " things to try");
        std::string thing = text(where, kSceneNoteMaxBytes);
        if (!thing.empty()) things.push_back(std::move(thing));
    });
}

SceneFileView SceneReader::readView() {
    expectKind(json::Kind::String, "view");
    const std::size_t at = cursor_.offset();
    const std::string name = cursor_.string();
    const SceneFileView view = sceneFileViewNamed(name);
    // Unset is the answer for any unknown name. A file that wants no view leaves the key out.
    if (view == SceneFileView::Unset)
        fail(at, "view", json::quotedForMessage(name) + " is not a view; allowed: heat, waves, acoustic");
    return view;
}

// The case numbers are positions in the key lists passed to object() below. Both lists begin with
// the same seven keys, so one lambda serves both versions; version 2 requires those seven and
// leaves the four notes optional. Sections may come in any order, since each fills a part of its
// own.
void SceneReader::read(Scene& scene, SceneNotes& notes) {
    const auto member = [&](std::size_t key, const std::string&) {
        switch (key) {
            case 2: readGrid(); break;
            case 3: readWalls(scene.grid); break;
            case 4: readSources(scene.sources); break;
            case 5: readListener(scene.listener); break;
            case 6: readAtmosphere(scene.atmosphere); break;
            case 7: notes.title = text("title", kSceneTitleMaxBytes); break;
            case 8: notes.explanation = text("explanation", kSceneNoteMaxBytes); break;
            case 9: readThingsToTry(notes.thingsToTry); break;
            case 10: notes.view = readView(); break;
            default: cursor_.skip(); break;  // checked by checkHeader
        }
    };
    // Version 1 knows no notes: a key of version 2 in a version 1 file is as
    // unknown as a misspelt one.
    if (version_ == 1)
        object("", {"format", "version", "grid", "walls", "sources", "listener", "atmosphere"}, member);
    else
        object("",
               {"format", "version", "grid", "walls", "sources", "listener", "atmosphere", "title",
                "explanation", "thingsToTry", "view"},
               member, 7);
    cursor_.end();
}

}  // namespace

// Unset is handled first because it has no entry in kViewNames.
const char* sceneFileViewName(SceneFileView view) {
    return view == SceneFileView::Unset ? "" : kViewNames[static_cast<int>(view) - 1];
}

// The inverse of sceneFileViewName(): "waves" at position 1 gives the view with value 2. The match
// is exact, including case.
SceneFileView sceneFileViewNamed(std::string_view name) {
    for (int i = 0; i < 3; ++i)
        if (name == kViewNames[i]) return static_cast<SceneFileView>(i + 1);
    return SceneFileView::Unset;
}

std::string sceneFileText(const Scene& scene) { return sceneFileText(scene, SceneNotes{}); }

// Optional members come before the fixed ones, and atmosphere, which is written every time, comes
// last. Each earlier member can therefore end in a comma without knowing what follows.
std::string sceneFileText(const Scene& scene, const SceneNotes& notes) {
    std::string out;
    out += "{\n";
    out += "  \"format\": \"" + std::string(kFormatName) + "\",\n";
    // read() refuses note keys in a version 1 file, so notes.empty() has to be false as soon as
    // any note is set; otherwise the text written here could not be read back.
    out += "  \"version\": " + std::string(notes.empty() ? "1" : "2") + ",\n";
    if (!notes.title.empty()) out += "  \"title\": " + jsonString(notes.title) + ",\n";
    if (!notes.explanation.empty()) out += "  \"explanation\": " + jsonString(notes.explanation) + ",\n";
    if (!notes.thingsToTry.empty()) {
        out += "  \"thingsToTry\": [";
        for (std::size_t i = 0; i < notes.thingsToTry.size(); ++i)
            out += (i == 0 ? "\n    " : ",\n    ") + jsonString(notes.thingsToTry[i]);
        out += "\n  ],\n";
    }
    if (notes.view != SceneFileView::Unset)
        out += "  \"view\": \"" + std::string(sceneFileViewName(notes.view)) + "\",\n";
    out += "  \"grid\": {\"width\": " + std::to_string(kGridWidth) +
           ", \"height\": " + std::to_string(kGridHeight) + "},\n";

    // These rectangles do not overlap, so the text meets the one-description-per-cell rule of
    // readWalls().
    const std::vector<WallRect> rects = wallRects(scene.grid);
    out += "  \"walls\": [";
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const WallRect& r = rects[i];
        out += i == 0 ? "\n" : ",\n";
        out += "    {\"from\": [" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + "], \"to\": [" +
               std::to_string(r.x1) + ", " + std::to_string(r.y1) + "], \"material\": \"" +
               kMaterialNames[r.material] + "\", \"thickness\": " + number(r.thickness) + "}";
    }
    // With no walls the bracket closes on the same line, giving [].
    out += rects.empty() ? "],\n" : "\n  ],\n";

    out += "  \"sources\": [";
    for (std::size_t i = 0; i < scene.sources.size(); ++i) {
        const SoundSource& s = scene.sources[i];
        out += i == 0 ? "\n" : ",\n";
        out += "    {\"x\": " + number(s.x) + ", \"y\": " + number(s.y) +
               ", \"frequency\": " + number(s.frequency) + ", \"amplitude\": " + number(s.amplitude) + "}";
    }
    out += scene.sources.empty() ? "],\n" : "\n  ],\n";

    // An absent listener may still hold an old position, as after clearScene(); that position is
    // not saved.
    if (scene.listener.present)
        out += "  \"listener\": {\"x\": " + number(scene.listener.x) + ", \"y\": " + number(scene.listener.y) +
               "},\n";
    else
        out += "  \"listener\": null,\n";

    const Atmosphere& a = scene.atmosphere;
    // number() gives text that reads back as the same double, so saving and loading does not shift
    // these values.
    out += "  \"atmosphere\": {\"temperature\": " + number(a.temperatureC) +
           ", \"humidity\": " + number(a.humidity) + ", \"boost\": " + number(a.speedBoost) + "}\n";
    out += "}\n";
    return out;
}

// The notes are read and checked as usual and then dropped, so a bad note still refuses the file.
bool parseSceneFile(std::string_view text, Scene& scene, std::string& error) {
    SceneNotes notes;
    return parseSceneFile(text, scene, notes, error);
}

// On false, `scene` and `notes` are as they were and `error` says why; on true, `error` is not
// touched. Other exceptions, such as std::bad_alloc, pass through to the caller.
bool parseSceneFile(std::string_view text, Scene& scene, SceneNotes& notes, std::string& error) {
    // Tested here as well as in readSceneFile(), because text can also come from elsewhere and
    // because a file may grow while it is read. Shifting by 20 turns bytes into MiB.
    if (text.size() > kSceneFileMaxBytes) {
        error = "larger than " + std::to_string(kSceneFileMaxBytes >> 20) + " MiB; not a scene file";
        return false;
    }
    try {
        SceneReader reader(text);
        reader.checkHeader();
        // Read into a scene of its own, so a refusal halfway leaves `scene` as it was.
        Scene loaded;
        SceneNotes loadedNotes;
        reader.read(loaded, loadedNotes);
        // Nothing is handed over until read() has returned, so scene and notes come from the same
        // accepted text.
        scene = std::move(loaded);
        notes = std::move(loadedNotes);
        return true;
    } catch (const Refusal& refusal) {
        int line = 0, column = 0;
        json::Cursor::lineAndColumn(text, refusal.offset, line, column);
        error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + refusal.message;
        return false;
    } catch (const json::JsonError& bad) {
        int line = 0, column = 0;
        json::Cursor::lineAndColumn(text, bad.offset, line, column);
        error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + bad.message;
        return false;
    }
}

bool readSceneFile(const std::string& path, Scene& scene, std::string& error) {
    SceneNotes notes;
    return readSceneFile(path, scene, notes, error);
}

// Once the file is open, each failure sets `error` and `ok` and falls through to the single
// close() at the end, so the descriptor is released on those paths too.
bool readSceneFile(const std::string& path, Scene& scene, SceneNotes& notes, std::string& error) {
    // Non-blocking, so a named pipe or a device fails the regular-file test
    // below instead of waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    std::string text;
    bool ok = true;
    struct stat info {};
    // Asks about the open descriptor and not the path, so the file examined is the one read below
    // even if the path is replaced meanwhile.
    if (fstat(fd, &info) != 0) {
        error = std::string("cannot read: ") + std::strerror(errno);
        ok = false;
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        ok = false;
    } else if (static_cast<std::uint64_t>(info.st_size) > kSceneFileMaxBytes) {
        error = "larger than " + std::to_string(kSceneFileMaxBytes >> 20) + " MiB; not a scene file";
        ok = false;
    } else {
        // One byte past the cap, so a file that grew since fstat is still caught.
        text.resize(kSceneFileMaxBytes + 1);
        std::size_t got = 0;
        // read() may return less than asked for, so it is repeated until the end of the file or a
        // full buffer. A full buffer is one byte over the cap, which parseSceneFile() then
        // refuses.
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            // A signal interrupted the call before any byte arrived; trying again loses nothing.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::string("cannot read: ") + std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Cuts the buffer to the bytes that arrived; the zeros behind them would otherwise be
        // parsed as text.
        text.resize(got);
    }
    close(fd);
    // The text is parsed only after a complete read, so an earlier error message is not
    // overwritten.
    return ok && parseSceneFile(text, scene, notes, error);
}

bool saveSceneFile(const std::string& path, const Scene& scene, std::string& error) {
    return saveSceneFile(path, scene, SceneNotes{}, error);
}

bool saveSceneFile(const std::string& path, const Scene& scene, const SceneNotes& notes, std::string& error) {
    // The whole text is built in memory before writeFileSafely() is called. A FileProblem converts
    // to true when the write failed, and its reason goes into the message.
    if (const FileProblem failed = writeFileSafely(path, sceneFileText(scene, notes))) {
        error = "cannot write the file (" + failed.reason + ")";
        return false;
    }
    return true;
}

}  // namespace varn
