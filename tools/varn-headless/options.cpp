/*
 * Turns the command line into an Options value, or into the one-line message of the first problem
 * found. Control runs from parseOptions into parseInto, which walks the arguments once, looks each
 * name up in a table of handlers and lets the handler convert the text and store it. The small
 * converters below throw BadArgument, and parseOptions catches it, so a half-filled Options comes
 * back only beside an error status. Rules that concern several options are checked after the walk,
 * when the set of given names is complete. Scene edits are queued in command-line order and not
 * applied here.
 */
#include "options.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "app/sidebar.hpp"
#include "base/grid.hpp"

namespace varn::headless {

namespace {

// Plain text, not built from the constants the parser checks against. When a slider range,
// kMaxTicks, kMaxScale or the grid size changes, the numbers here have to be edited by hand: 191
// and 115 are the last cell indices of a 192 x 116 grid, and 22272 is 192 times 116.
const char* const kUsage =
    "usage: varn-headless [--scene clear|open|room|corridor|demo] [--ticks N]\n"
    "                     [--temperature C] [--humidity H] [--boost B] [--volume V] [--mute]\n"
    "                     [--keys KEYS] [--wall X0,Y0,X1,Y1,MATERIAL,THICKNESS]... [--erase X0,Y0,X1,Y1]...\n"
    "                     [--source X,Y,FREQ,AMP]... [--listener X,Y] [--no-listener]\n"
    "                     [--image OUT.png] [--field OUT.f64] [--audio OUT.wav] [--json]\n"
    "                     [--load FILE] [--save FILE] [--play SECONDS] [--view VIEW]\n"
    "                     [--levels OUT.f64] [--ir OUT.wav [--ir-seconds S]]\n"
    "                     [--scale N] [--frames DIR] [--trace OUT.csv] [--probe X,Y]...\n"
    "                     [--video OUT.mp4] [--quiet] [--help] [--version]\n"
    "\n"
    "Runs a scene without a window: loads the preset (default demo) or the --load file,\n"
    "applies the edits in command-line order, runs N ticks of 1/30 s (default 90) and writes\n"
    "what was asked for. A value follows its option as the next argument or after an\n"
    "equals sign: --ticks 300 and --ticks=300 are the same. -- ends the options; the\n"
    "program takes no other argument, so nothing may follow it.\n"
    "\n"
    "Options:\n"
    "  --scene S         preset to start from: clear, open, room, corridor or demo\n"
    "  --load FILE       start from the scene file FILE instead of a preset (- or\n"
    "                    /dev/stdin: read it from standard input); not with --scene. Its\n"
    "                    format: /usr/share/doc/varn-headless/scene-format.md.\n"
    "                    The edits below apply on top, and the\n"
    "                    file's atmosphere is the run's unless --temperature, --humidity or\n"
    "                    --boost is given, and its view (if it names one) unless --view or\n"
    "                    --visible-waves is given\n"
    "  --ticks N         number of ticks, a whole number 0..1441151880758557 (default 90)\n"
    "  --temperature C   air temperature -20..50 degrees C (default 17.8)\n"
    "  --humidity H      relative humidity 0..1 (default 0.7)\n"
    "  --boost B         wave speed boost 0..30 (default 3.6)\n"
    "  --volume V        master volume 0..1 (default 0.92)\n"
    "  --mute            render silence (the oscillators keep running)\n"
    "  --keys KEYS       movement keys held during every tick, letters among A, D, W, S\n"
    "  --wall ...        paint the inclusive rectangle; X 0..191, Y 0..115,\n"
    "                    MATERIAL 0..2 or concrete/glass/wood, THICKNESS 0.05..3\n"
    "  --erase ...       erase the inclusive rectangle\n"
    "  --source X,Y,F,A  add a source at cell X,Y with frequency 60..1600 Hz and amplitude 0..1\n"
    "                    (places the listener at 96,58 when there is none)\n"
    "  --listener X,Y    place the listener at cell X,Y\n"
    "  --no-listener     remove the listener\n"
    "  --image OUT.png   the 192 x 116 picture after the last tick (times --scale)\n"
    "  --field OUT.f64   the pressure field after the last tick: 22272 little-endian float64\n"
    "  --audio OUT.wav   what the listener heard: 48 kHz 16-bit stereo\n"
    "  --json            a JSON summary of the final state on standard output\n"
    "                    (its keys: /usr/share/doc/varn-headless/json-summary.md)\n"
    "  --save FILE       the scene as it stands after the last tick, as a scene file, with\n"
    "                    the atmosphere the run applied\n"
    "  --scale N         draw each cell as an N x N block of one colour, N 1..8, in every\n"
    "                    picture written (default 1 for --image and --frames, 4 for --video)\n"
    "  --frames DIR      one PNG a tick in the existing folder DIR: 000001.png, 000002.png, ...\n"
    "                    (six digits, more past 999999 ticks); the last one is the --image\n"
    "                    picture. Frames of an earlier run with other numbers are left alone\n"
    "  --trace OUT.csv   one CSV row a tick: tick, time in seconds, the listener's left and\n"
    "                    right pickup, the peak level, then the pressure at each --probe cell\n"
    "                    (column p_X_Y); numbers in the shortest form that reads back exactly\n"
    "  --probe X,Y       add the cell X,Y to the --trace columns (repeatable)\n"
    "  --video OUT.mp4   a clip of the run: the picture as H.264 at 30 frames a second, one\n"
    "                    frame a tick, with what the listener heard as 48 kHz stereo AAC;\n"
    "                    needs at least one tick\n"
    "  --play SECONDS    run live instead: a tick every 33 ms for SECONDS (0..86400) while the\n"
    "                    sound plays on the default output device; not with --ticks, --audio,\n"
    "                    --frames, --trace or --video; exits with code 3 when no output device\n"
    "                    opens\n"
    "  --view VIEW       heat (default; a --load file may name another), waves or acoustic.\n"
    "                    waves: sources drive the field at a visual frequency that follows\n"
    "                    their pitch (40 cells of wavelength at 60 Hz down to 6 at 1600 Hz),\n"
    "                    the picture is exposed to the waves in two hues, and the sound leaves\n"
    "                    out the field's pickup. acoustic: the\n"
    "                    physical simulation (cells of 0.044 m, 12000 steps a second) that the\n"
    "                    listener hears with two ears; --image and --video show its level in\n"
    "                    dB, --field its pressure in Pa, --trace columns the probes' level in dB\n"
    "  --visible-waves   the same as --view waves\n"
    "  --levels OUT.f64  acoustic view: the level map after the last tick in dB SPL, laid out\n"
    "                    like --field\n"
    "  --ir OUT.wav      acoustic view: the impulse response from the first source to the two\n"
    "                    ears, 48 kHz stereo 32-bit float, time zero at the emission; recorded\n"
    "                    until it has decayed by 60 dB, 5 s at most; with --json its\n"
    "                    reverberation times. Needs a source and the listener\n"
    "  --ir-seconds S    record the impulse response for S seconds (0.1..60) instead\n"
    "  --quiet           no progress bar (shown on a terminal's standard error for runs\n"
    "                    longer than a second)\n"
    "  -h, --help        show this text\n"
    "  --version         show the version\n"
    "\n"
    "Every file is written under a temporary name and renamed over its target only when\n"
    "complete, keeping the permissions of the file it replaces; on any failure, and on\n"
    "SIGINT, SIGTERM or SIGHUP, no named file is changed and no temporary file is left.\n"
    "The frames are written likewise, under temporary names in DIR, and renamed into place\n"
    "together with the other files at the end.\n"
    "The file name - sends that output to standard output, once the run has succeeded;\n"
    "one output at most, and not with --json (a file called - is ./-). /dev/stdout, or\n"
    "any other name of the file standard output is, counts as -.\n"
    "\n"
    "Exit codes:\n"
    "  0         done\n"
    "  2         bad input: a bad option or value, a --load file that cannot be read or is not\n"
    "            a valid scene, or an output that cannot be used (a folder, a missing folder,\n"
    "            a read-only file, the same file for two outputs, a --frames DIR that is not\n"
    "            a folder or holds a frame of the run that cannot be written); no file is\n"
    "            written\n"
    "  3         --play: no audio output device opened\n"
    "  4         an output could not be written (disk full, file size limit, I/O error), or\n"
    "            standard output could not be written\n"
    "  128 + N   stopped by signal N (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP)\n";

using Range = ValueRange;

// The range of a sidebar slider: an option that sets what a slider sets
// accepts what the slider reaches.
Range rangeOf(ControlId slider) { return sidebarControl(slider).range; }

// Thrown inside the parser only; parseOptions turns it into an error result.
struct BadArgument {
    // The finished text for the user: it names the option and what is wrong, in most cases with
    // what is allowed. It reaches ParseResult::error unchanged.
    std::string message;
};

// Writes the bounds in the shortest form that reads back exactly, with a point whatever the
// locale: {0.1, 60.0} gives "0.1..60". The result of to_chars has no terminating zero, so each
// string is built from the buffer start and the returned end. 32 characters hold the shortest form
// of any double.
std::string rangeText(Range range) {
    char lo[32];
    char hi[32];
    const auto l = std::to_chars(lo, lo + sizeof lo, range.lo);
    const auto h = std::to_chars(hi, hi + sizeof hi, range.hi);
    return std::string(lo, l.ptr) + ".." + std::string(hi, h.ptr);
}

// Strict, locale-free number reading: the whole text must be the number.
bool readDouble(const std::string& text, double& value) {
    // Checked first so that the code below can look at the first character and always has
    // something to parse.
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no leading plus, so one is skipped here to make "+5" read as 5. The plus
    // stays when it stands alone or before a minus, so "+" and "+-5" are refused rather than read
    // as nothing or as -5.
    if (*first == '+' && first + 1 != last && first[1] != '-') ++first;
    const auto result = std::from_chars(first, last, value);
    // Three separate refusals: a failed or overflowing conversion such as "1e999", text left over
    // as in "12abc", and the words "inf" and "nan", which from_chars itself accepts.
    return result.ec == std::errc() && result.ptr == last && std::isfinite(value);
}

// TooLarge and TooSmall mean beyond the 64-bit range, not beyond an option's own limits. A caller
// still has to check the value after Ok.
enum class IntegerText { Ok, NotANumber, TooLarge, TooSmall };

// The value is written only on Ok and otherwise keeps what the caller put there, so callers must
// look at the result before the number. "12" is Ok, "12.5" is NotANumber because reading stops at
// the point, and "99999999999999999999" is TooLarge.
IntegerText readInteger(const std::string& text, long long& value) {
    if (text.empty()) return IntegerText::NotANumber;
    const char* first = text.data();
    const char* last = first + text.size();
    // The same rule for a plus sign as in readDouble, so that whole numbers and decimals accept
    // the same spellings.
    if (*first == '+' && first + 1 != last && first[1] != '-') ++first;
    const auto result = std::from_chars(first, last, value);
    // This goes before the overflow test: from_chars moves past all the digits even when they
    // overflow, so a long number with a letter behind it is reported as no number, not as too
    // large.
    if (result.ptr != last) return IntegerText::NotANumber;
    // A whole number, just more digits than 64 bits hold.
    if (result.ec == std::errc::result_out_of_range)
        return *first == '-' ? IntegerText::TooSmall : IntegerText::TooLarge;
    return result.ec == std::errc() ? IntegerText::Ok : IntegerText::NotANumber;
}

// Keeps empty parts, so the count is always one more than the number of commas: "1,,2" gives "1",
// "" and "2", and an empty text gives one empty part. A missing field is thus noticed by the
// number readers instead of shifting the later fields.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        // For the last part comma is npos, and npos - start is still at least as long as what
        // remains, so substr cuts it at the end of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Reads a decimal number and holds it to the range, both ends included. The optional what names
// one field of a comma list, so that an error in --source can say FREQ or AMP; options with a
// single value leave it empty.
double numberIn(const std::string& option, const std::string& text, Range range,
                const std::string& what = "") {
    double value = 0;
    const std::string subject = what.empty() ? option + " " + quoted(text)
                                             : option + " " + what + " " + quoted(text);
    if (!readDouble(text, value))
        throw BadArgument{subject + ": not a finite number; allowed: " + rangeText(range)};
    // Both comparisons would be false for a NaN and let it through. That cannot happen here
    // because readDouble has already refused it.
    if (value < range.lo || value > range.hi)
        throw BadArgument{subject + ": out of range; allowed: " + rangeText(range)};
    return value;
}

// The limit is the last valid index, not the size. The text must be a whole number, so "5.0" is
// refused even though its value would fit.
int coordinateIn(const std::string& option, const std::string& text, const std::string& what,
                 int limit) {
    long long value = 0;
    const std::string subject = option + " " + what + " " + quoted(text);
    const std::string allowed = "allowed: a whole number 0.." + std::to_string(limit);
    const IntegerText read = readInteger(text, value);
    if (read == IntegerText::NotANumber)
        throw BadArgument{subject + ": not a whole number; " + allowed};
    // The test of read is needed beside the range test: on overflow the value is still 0, which
    // would otherwise pass as a valid coordinate.
    if (read != IntegerText::Ok || value < 0 || value > limit)
        throw BadArgument{subject + ": outside the grid; " + allowed};
    // The value is now within 0..limit, and limit is an int, so the narrowing loses nothing.
    return static_cast<int>(value);
}

// The shape serves twice, as the wording of the error and as the source of the expected count, so
// the two cannot drift apart. Only the number of parts is checked here; their contents are left to
// the caller.
std::vector<std::string> fields(const std::string& option, const std::string& text,
                                const std::string& shape) {
    std::vector<std::string> parts = splitCommas(text);
    // One more than the commas in the shape: "X,Y,FREQ,AMP" has three, so four parts are required.
    const auto expected = static_cast<std::size_t>(std::count(shape.begin(), shape.end(), ',') + 1);
    if (parts.size() != expected)
        throw BadArgument{option + " " + quoted(text) + ": expected " + shape};
    return parts;
}

// Braces evaluate their elements from left to right, so when both coordinates are bad the error is
// about the x one. The two names appear only in messages and let a rectangle tell its corners
// apart.
CellCoord cellFrom(const std::string& option, const std::string& xText, const std::string& yText,
                   const std::string& xName, const std::string& yName) {
    return CellCoord{coordinateIn(option, xText, xName, kGridWidth - 1),
                     coordinateIn(option, yText, yName, kGridHeight - 1)};
}

// Takes the number or the name, the name in either case. The number is compared as text, so "1" is
// glass while "01" and "+1" are unknown.
MaterialId materialFrom(const std::string& option, const std::string& text) {
    std::string lower;
    // Lowers A to Z by arithmetic instead of tolower, which depends on the locale; other bytes
    // pass unchanged and then match no name.
    for (char ch : text) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (lower == "0" || lower == "concrete") return kConcrete;
    if (lower == "1" || lower == "glass") return kGlass;
    if (lower == "2" || lower == "wood") return kWood;
    throw BadArgument{option + " MATERIAL " + quoted(text) +
                      ": unknown material; allowed: 0..2 or concrete, glass, wood"};
}

// The match is exact, unlike that of the materials: "Heat" is refused. The map is static and so
// built once, on the first call. A new view needs an entry here as well as in the two texts that
// list the allowed ones.
ViewKind viewFrom(const std::string& text) {
    static const std::map<std::string, ViewKind> views{
        {"heat", ViewKind::HeatMap}, {"waves", ViewKind::VisibleWaves},
        {"acoustic", ViewKind::AcousticLevel}};
    const auto found = views.find(text);
    if (found == views.end())
        throw BadArgument{"--view " + quoted(text) + ": unknown view; allowed: heat, waves, acoustic"};
    return found->second;
}

// Works like viewFrom: exact lower-case names, and the list in the error is written by hand and
// must follow the map.
SceneChoice sceneFrom(const std::string& text) {
    static const std::map<std::string, SceneChoice> scenes{
        {"clear", SceneChoice::Clear}, {"open", SceneChoice::Open}, {"room", SceneChoice::Room},
        {"corridor", SceneChoice::Corridor}, {"demo", SceneChoice::Demo}};
    const auto found = scenes.find(text);
    if (found == scenes.end())
        throw BadArgument{"--scene " + quoted(text) +
                          ": unknown scene; allowed: clear, open, room, corridor, demo"};
    return found->second;
}

// Each letter switches a key on, so order and repeats make no difference: "wwA" equals "AW".
// Opposite keys may both be set, and an empty text sets none.
MoveKeys keysFrom(const std::string& text) {
    MoveKeys keys;
    for (char ch : text) {
        switch (ch) {
            case 'a': case 'A': keys.left = true; break;
            case 'd': case 'D': keys.right = true; break;
            case 'w': case 'W': keys.up = true; break;
            case 's': case 'S': keys.down = true; break;
            default:
                throw BadArgument{"--keys " + quoted(text) +
                                  ": unknown key; allowed: letters among A, D, W, S (either case)"};
        }
    }
    return keys;
}

// Builds the edit for both rectangle options; paint picks the shape of the list, and option is
// used for messages alone. The corners are stored as given, not sorted: "5,5,2,2" keeps from at
// 5,5 and to at 2,2. An erase edit leaves material and thickness at their defaults.
SceneEdit wallEdit(const std::string& option, const std::string& text, bool paint) {
    SceneEdit edit;
    if (paint) {
        const auto f = fields(option, text, "X0,Y0,X1,Y1,MATERIAL,THICKNESS");
        edit.kind = SceneEdit::Kind::Wall;
        edit.from = cellFrom(option, f[0], f[1], "X0", "Y0");
        edit.to = cellFrom(option, f[2], f[3], "X1", "Y1");
        edit.material = materialFrom(option, f[4]);
        // The limits come from the thickness slider, so a wall from the command line can be no
        // thicker or thinner than the slider allows.
        edit.thickness = numberIn(option, f[5], rangeOf(kThicknessSlider), "THICKNESS");
    } else {
        const auto f = fields(option, text, "X0,Y0,X1,Y1");
        edit.kind = SceneEdit::Kind::Erase;
        edit.from = cellFrom(option, f[0], f[1], "X0", "Y0");
        edit.to = cellFrom(option, f[2], f[3], "X1", "Y1");
    }
    return edit;
}

// Fields are checked from left to right and the first bad one is reported. Nothing is queued until
// the whole edit is valid, since the caller appends the returned value.
SceneEdit sourceEdit(const std::string& text) {
    const std::string option = "--source";
    const auto f = fields(option, text, "X,Y,FREQ,AMP");
    SceneEdit edit;
    edit.kind = SceneEdit::Kind::Source;
    edit.from = cellFrom(option, f[0], f[1], "X", "Y");
    edit.frequency = numberIn(option, f[2], rangeOf(kFreqSlider), "FREQ");
    // The amplitude has its limits written here, while the frequency above takes those of its
    // slider.
    edit.amplitude = numberIn(option, f[3], {0.0, 1.0}, "AMP");
    return edit;
}

// Each --listener makes an edit of its own, so a second one is queued behind the first rather than
// replacing it.
SceneEdit listenerEdit(const std::string& text) {
    const std::string option = "--listener";
    const auto f = fields(option, text, "X,Y");
    SceneEdit edit;
    edit.kind = SceneEdit::Kind::Listener;
    edit.from = cellFrom(option, f[0], f[1], "X", "Y");
    return edit;
}

// Refuses only the empty text, as in "--image=", because an empty path elsewhere means that the
// output was not asked for and the option would be silently ignored. Whether the path can be
// opened is not tested here. --load and --frames use it too.
std::string outputPath(const std::string& option, const std::string& text,
                       const std::string& allowed = "a file name") {
    if (text.empty()) throw BadArgument{option + " \"\": allowed: " + allowed};
    return text;
}

// A block size from 1 to kMaxScale. As with coordinates, an overflowing number leaves n at 0, and
// here either half of the range test below refuses it.
int scaleFrom(const std::string& text) {
    long long n = 0;
    const std::string allowed = "allowed: a whole number 1.." + std::to_string(kMaxScale);
    const IntegerText read = readInteger(text, n);
    if (read == IntegerText::NotANumber)
        throw BadArgument{"--scale " + quoted(text) + ": not a whole number; " + allowed};
    if (read != IntegerText::Ok || n < 1 || n > kMaxScale)
        throw BadArgument{"--scale " + quoted(text) + ": out of range; " + allowed};
    return static_cast<int>(n);
}

// A cell named twice would give two columns of one name.
void addProbe(std::vector<CellCoord>& probes, const std::string& text) {
    const std::string option = "--probe";
    const auto f = fields(option, text, "X,Y");
    // Duplicates are found by the parsed cell and not by the text, so "5,7" and "+5,7" count as
    // the same probe.
    const CellCoord cell = cellFrom(option, f[0], f[1], "X", "Y");
    for (const CellCoord& earlier : probes)
        if (earlier.x == cell.x && earlier.y == cell.y)
            throw BadArgument{option + " " + quoted(text) + ": that cell is already a probe"};
    probes.push_back(cell);
}

// What the walk over the arguments decided. It stays Run unless a help or version option is met.
enum class Action { Run, Help, Version };

// Fills options as it goes and throws at the first problem, so after an exception they are partly
// set. Help and version return at once: whatever follows them is not read and the checks at the
// end are skipped, but a bad option before them is still an error. "--scene x --help" fails,
// "--help --scene x" shows the help.
void parseInto(Options& options, const std::vector<std::string>& args, Action& action) {
    using Handler = std::function<void(const std::string&)>;
    // Options that take a value, with what each does with it.
    const std::string ticksAllowed = "a whole number 0.." + std::to_string(kMaxTicks);
    // Maps a name to the text shown when its value is missing and to the handler that stores the
    // value. The handlers hold references to options and to locals of this function, so the table
    // must not outlive the call. A repeated option overwrites the earlier value, except that edits
    // and probes add up.
    const std::map<std::string, std::pair<std::string, Handler>> valued{
        {"--scene", {"a scene: clear, open, room, corridor or demo",
                     [&](const std::string& v) { options.scene = sceneFrom(v); }}},
        {"--ticks", {ticksAllowed,
                     [&](const std::string& v) {
                         // Read as a 64-bit number and compared with kMaxTicks before it is
                         // stored, so a huge count is refused and never cut down to a smaller one.
                         long long n = 0;
                         const std::string allowed = "allowed: " + ticksAllowed;
                         const std::string subject = "--ticks " + quoted(v);
                         switch (readInteger(v, n)) {
                             case IntegerText::NotANumber:
                                 throw BadArgument{subject + ": not a whole number; " + allowed};
                             case IntegerText::TooSmall:
                                 throw BadArgument{subject + ": negative; " + allowed};
                             case IntegerText::TooLarge:
                                 throw BadArgument{subject + ": too large; " + allowed};
                             case IntegerText::Ok:
                                 break;
                         }
                         // The same two messages as above for numbers that do fit in 64 bits: -5
                         // is read as Ok and is refused here, while a minus with thirty digits is
                         // TooSmall and is refused in the switch.
                         if (n < 0) throw BadArgument{subject + ": negative; " + allowed};
                         if (n > kMaxTicks) throw BadArgument{subject + ": too large; " + allowed};
                         options.ticks = n;
                     }}},
        {"--temperature", {rangeText(rangeOf(kTemperatureSlider)), [&](const std::string& v) {
                               // The text for a missing value and the check of a given one both
                               // come from the slider's range, here and in the next three options,
                               // so they always agree.
                               options.temperatureC = numberIn("--temperature", v, rangeOf(kTemperatureSlider));
                           }}},
        {"--humidity", {rangeText(rangeOf(kHumiditySlider)), [&](const std::string& v) {
                            options.humidity = numberIn("--humidity", v, rangeOf(kHumiditySlider));
                        }}},
        {"--boost", {rangeText(rangeOf(kBoostSlider)), [&](const std::string& v) {
                         options.speedBoost = numberIn("--boost", v, rangeOf(kBoostSlider));
                     }}},
        {"--volume", {rangeText(rangeOf(kVolumeSlider)), [&](const std::string& v) {
                          options.volume = numberIn("--volume", v, rangeOf(kVolumeSlider));
                      }}},
        {"--keys", {"letters among A, D, W, S",
                    [&](const std::string& v) { options.keys = keysFrom(v); }}},
        {"--wall", {"X0,Y0,X1,Y1,MATERIAL,THICKNESS", [&](const std::string& v) {
                        options.edits.push_back(wallEdit("--wall", v, true));
                    }}},
        {"--erase", {"X0,Y0,X1,Y1", [&](const std::string& v) {
                         options.edits.push_back(wallEdit("--erase", v, false));
                     }}},
        {"--source", {"X,Y,FREQ,AMP",
                      [&](const std::string& v) { options.edits.push_back(sourceEdit(v)); }}},
        {"--listener", {"X,Y",
                        [&](const std::string& v) { options.edits.push_back(listenerEdit(v)); }}},
        {"--image", {"a file name",
                     [&](const std::string& v) { options.imagePath = outputPath("--image", v); }}},
        {"--field", {"a file name",
                     [&](const std::string& v) { options.fieldPath = outputPath("--field", v); }}},
        {"--audio", {"a file name",
                     [&](const std::string& v) { options.audioPath = outputPath("--audio", v); }}},
        {"--play", {"0..86400", [&](const std::string& v) {
                        // Zero is a valid length, and from 0 up the value itself marks a live run:
                        // the checks below and main both test for playSeconds >= 0.
                        options.playSeconds = numberIn("--play", v, {0.0, 86400.0});
                    }}},
        {"--scale", {"a whole number 1.." + std::to_string(kMaxScale),
                     [&](const std::string& v) { options.scale = scaleFrom(v); }}},
        {"--frames", {"a folder name", [&](const std::string& v) {
                          options.framesPath = outputPath("--frames", v, "a folder name");
                      }}},
        {"--trace", {"a file name",
                     [&](const std::string& v) { options.tracePath = outputPath("--trace", v); }}},
        {"--probe", {"X,Y", [&](const std::string& v) { addProbe(options.probes, v); }}},
        {"--video", {"a file name",
                     [&](const std::string& v) { options.videoPath = outputPath("--video", v); }}},
        {"--view", {"a view: heat, waves or acoustic",
                    [&](const std::string& v) { options.view = viewFrom(v); }}},
        {"--levels", {"a file name",
                      [&](const std::string& v) { options.levelsPath = outputPath("--levels", v); }}},
        {"--ir", {"a file name",
                  [&](const std::string& v) { options.irPath = outputPath("--ir", v); }}},
        {"--ir-seconds", {"0.1..60", [&](const std::string& v) {
                              // The limits stand here as numbers and again as text in the same
                              // entry and in the help; a change has to reach all three.
                              options.irSeconds = numberIn("--ir-seconds", v, {0.1, 60.0});
                          }}},
        {"--load", {"a file name",
                    [&](const std::string& v) { options.loadPath = outputPath("--load", v); }}},
        {"--save", {"a file name",
                    [&](const std::string& v) { options.savePath = outputPath("--save", v); }}},
    };

    // Options that take no value.
    const std::map<std::string, std::function<void()>> switches{
        {"--mute", [&] { options.mute = true; }},
        {"--json", [&] { options.json = true; }},
        {"--quiet", [&] { options.quiet = true; }},
        {"--visible-waves", [&] { options.view = ViewKind::VisibleWaves; }},
        {"--no-listener", [&] {
             // Removing the listener is queued as an edit and not kept as a flag, so its place
             // among the --listener and --source options is preserved.
             SceneEdit edit;
             edit.kind = SceneEdit::Kind::NoListener;
             options.edits.push_back(edit);
         }},
    };

    // The options given, by name, whichever way their value was written.
    std::set<std::string> given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" nothing is an option, and the program takes no other
        // argument: whatever follows is refused as one, even "--help".
        if (optionsEnded)
            throw BadArgument{"unexpected argument " + quoted(arg) +
                              " after \"--\"; every value follows its option, see --help"};
        if (arg == "--") {
            // A "--" at the very end is accepted and changes nothing. A second one is refused like
            // any other argument after the first.
            optionsEnded = true;
            continue;
        }
        // Compared with the whole argument before any "=" is looked for, so "--help=x" is not a
        // request for help; it ends below as an unknown option.
        if (arg == "--help" || arg == "-h") {
            action = Action::Help;
            return;
        }
        if (arg == "--version") {
            action = Action::Version;
            return;
        }
        // "--name=value" is "--name value", the value taken as written even
        // when it starts with dashes or is empty.
        const auto equals = arg.find('=');
        // Only arguments that start with two dashes are split, and at the first equals sign:
        // "--image=a=b.png" is --image with the value "a=b.png". A bare "a=b" stays whole and is
        // reported as an unexpected argument.
        const bool attached = arg.rfind("--", 0) == 0 && equals != std::string::npos;
        const std::string name = attached ? arg.substr(0, equals) : arg;
        if (const auto found = switches.find(name); found != switches.end()) {
            // Refused rather than ignored, since "--mute=0" would otherwise mute the run.
            if (attached) throw BadArgument{name + ": takes no value; found " + quoted(arg)};
            found->second();
        } else if (const auto found = valued.find(name); found != valued.end()) {
            if (attached) {
                // The value may be empty here; whether that is an error is up to the handler, and
                // --keys, for one, accepts it.
                found->second.second(arg.substr(equals + 1));
            } else {
                // A following option is a forgotten value, not a file called "--json".
                if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
                    throw BadArgument{arg + ": missing value; allowed: " + found->second.first};
                // Steps over the value so that the loop does not take it for an option. A single
                // dash in front is no obstacle, which lets "--temperature -5" and "--image -"
                // work.
                found->second.second(args[++i]);
            }
        } else if (arg.rfind("-", 0) == 0) {
            // Also catches a lone "-" and single-dash spellings such as "-help", since -h is the
            // one short option.
            throw BadArgument{"unknown option " + quoted(arg) + "; see --help for the allowed options"};
        } else {
            throw BadArgument{"unexpected argument " + quoted(arg) +
                              "; every value follows its option, see --help"};
        }
        // Stores the bare name, so "--ticks=5" and "--ticks 5" leave the same trace for the checks
        // below. It is reached only after the handler has accepted the value.
        given.insert(name);
    }
    // A live run lasts as long as --play says, and its sound goes to the device.
    if (options.playSeconds >= 0) {
        // The set of given names is asked, not the option values: ticks has a default, so its
        // value alone cannot show whether the user chose it.
        for (const char* option : {"--ticks", "--audio", "--frames", "--trace", "--video"})
            if (given.count(option) != 0)
                throw BadArgument{std::string(option) + ": not allowed with --play"};
    }
    // A clip without a frame is no video a player would open.
    if (!options.videoPath.empty() && options.ticks == 0)
        throw BadArgument{"--video: needs at least one tick; allowed with --ticks 1 and more"};
    // Refused even when --view says waves too, so the result never depends on which of the two
    // came last.
    if (given.count("--visible-waves") != 0 && given.count("--view") != 0)
        throw BadArgument{"--visible-waves: not allowed with --view, which it stands for"};
    // Has to be set before the next check, which reads it to decide whether the view is already
    // final.
    options.viewGiven = given.count("--view") != 0 || given.count("--visible-waves") != 0;
    // The acoustic view's own outputs describe its field alone. A --load
    // file without --view may name the view itself; readStartScene checks then.
    if (options.loadPath.empty() || options.viewGiven)
        if (const std::string refused = acousticOutputRefused(options); !refused.empty())
            throw BadArgument{refused};
    // In another view the check above usually answers first, so this message is mainly for --view
    // acoustic with --ir-seconds but no --ir.
    if (given.count("--ir-seconds") != 0 && options.irPath.empty())
        throw BadArgument{"--ir-seconds: only with --ir, whose length it sets"};
    // Probes have no output of their own; without a trace they would be accepted and then have no
    // effect.
    if (!options.probes.empty() && options.tracePath.empty())
        throw BadArgument{"--probe: only with --trace, whose columns it adds"};
    // A run starts from one scene: the preset or the file.
    if (!options.loadPath.empty() && given.count("--scene") != 0)
        throw BadArgument{"--load: not allowed with --scene"};
    // Standard output carries one thing, whole: one output file or the summary.
    std::string stdoutTaker = options.json ? "--json" : "";
    // Runs in the fixed order of outputPaths, not that of the command line. With "--field -
    // --image -" the image takes standard output and --field is the one refused.
    for (const auto& [option, path] : outputPaths(options)) {
        if (path.empty() || !namesStandardOutput(path)) continue;
        if (!stdoutTaker.empty())
            throw BadArgument{option + " " + quoted(path) + ": standard output is already taken by " + stdoutTaker +
                              "; one output at most goes to standard output"};
        stdoutTaker = option;
    }
    // These three let later code tell a chosen value from a default. "--boost 3.6" stores the same
    // number as no option at all, yet it must win over the atmosphere of a loaded file.
    options.temperatureGiven = given.count("--temperature") != 0;
    options.humidityGiven = given.count("--humidity") != 0;
    options.boostGiven = given.count("--boost") != 0;
}

}  // namespace

// Returns the message for the first output that needs the acoustic view, or an empty string when
// there is no objection. It reads the view as it stands, so the answer counts only once the view
// is settled; with a scene file that may be after the file has been read.
std::string acousticOutputRefused(const Options& options) {
    if (isAcoustic(options.view)) return {};
    if (!options.levelsPath.empty()) return "--levels: only with --view acoustic";
    if (!options.irPath.empty()) return "--ir: only with --view acoustic";
    // A negative irSeconds means the option was not given; accepted values start at 0.1.
    if (options.irSeconds >= 0) return "--ir-seconds: only with --view acoustic";
    return {};
}

// The only place where BadArgument is caught; other exceptions, such as a failed allocation, pass
// through to the caller. The status must be looked at before the options.
ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    try {
        Action action = Action::Run;
        parseInto(result.options, args, action);
        if (action == Action::Help) result.status = ParseResult::Status::Help;
        if (action == Action::Version) result.status = ParseResult::Status::Version;
    } catch (const BadArgument& bad) {
        // The options may be filled up to the faulty argument at this point, so with this status
        // only the error text is meaningful.
        result.status = ParseResult::Status::Error;
        result.error = bad.message;
    }
    return result;
}

// The text is a constant with static lifetime; callers neither free nor copy it.
const char* usageText() { return kUsage; }

// Beyond the name "-", files are compared by device and inode instead of by spelling. So
// /dev/stdout, a link, or "out.png" when the shell has redirected standard output to out.png all
// count.
bool namesStandardOutput(const std::string& path) {
    if (path == kStdoutName) return true;
    struct stat out {};
    struct stat named {};
    // If either lookup fails the answer is no: a file that does not exist yet cannot be the one
    // standard output already is, and a closed standard output matches nothing.
    return fstat(STDOUT_FILENO, &out) == 0 && stat(path.c_str(), &named) == 0 &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

// Pairs each single-file output with its option name for messages; one not asked for has an empty
// path, which the caller must skip. --frames is left out because it names a folder. A new output
// file needs a line here, or the check that one output at most goes to standard output will miss
// it.
std::vector<std::pair<std::string, std::string>> outputPaths(const Options& options) {
    return {{"--image", options.imagePath},
            {"--field", options.fieldPath},
            {"--audio", options.audioPath},
            {"--save", options.savePath},
            {"--trace", options.tracePath},
            {"--video", options.videoPath},
            {"--levels", options.levelsPath},
            {"--ir", options.irPath}};
}

}  // namespace varn::headless
