/*
 * Splits raw bytes into arguments, has headless::parseOptions read them and judges the outcome,
 * returning an empty string for success or a sentence saying what went wrong. A refusal has its
 * message inspected. An accepted command line has its values held against fixed ranges, then sets
 * up a new Session that takes one tick and renders one audio block, after which the scene, field
 * and samples are checked. Help and version requests end at the parse. The tone table is shared
 * between runs.
 */
#include "command_line.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "app/session.hpp"
#include "app/tick.hpp"
#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "invariants/lab_invariants.hpp"
#include "lab_setup.hpp"
#include "options.hpp"
#include "sim/lab.hpp"
#include "sim/tone_table.hpp"

namespace varn::fuzz {

namespace {

using headless::Options;
using headless::ParseResult;
using headless::SceneEdit;

// Past this many arguments nothing new is reached, only time spent.
constexpr std::size_t kMaxArguments = 48;

// A NaN fails both comparisons, so it counts as out of range.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

bool cellInGrid(CellCoord c) {
    return c.x >= 0 && c.x < kGridWidth && c.y >= 0 && c.y < kGridHeight;
}

// A wall falls through to the rectangle check of an erase, and a source to the cell check of a
// listener, once their own values have passed.
std::string checkEdit(const SceneEdit& e) {
    switch (e.kind) {
        case SceneEdit::Kind::Wall:
            if (!within(e.material, 0, 2)) return "a wall of material " + std::to_string(e.material);
            if (!within(e.thickness, 0.05, 3.0)) return "a wall " + std::to_string(e.thickness) + " thick";
            [[fallthrough]];
        case SceneEdit::Kind::Erase:
            if (!cellInGrid(e.from) || !cellInGrid(e.to)) return "a rectangle outside the grid";
            return {};
        case SceneEdit::Kind::Source:
            if (!within(e.frequency, 60, 1600) || !within(e.amplitude, 0, 1))
                return "a source tone out of range";
            [[fallthrough]];
        case SceneEdit::Kind::Listener:
            if (!cellInGrid(e.from)) return "a cell outside the grid";
            return {};
        case SceneEdit::Kind::NoListener:
            return {};
    }
    return "an edit of no known kind";
}

// Ranges are read from the parsed options, but whether two flags were given together is looked up
// in the raw arguments. The first mismatch ends the check.
std::string checkAccepted(const Options& o, const std::vector<std::string>& args) {
    if (o.ticks < 0) return "negative ticks";
    if (!within(o.temperatureC, -20, 50)) return "temperature out of range";
    if (!within(o.humidity, 0, 1)) return "humidity out of range";
    if (!within(o.speedBoost, 0, 30)) return "boost out of range";
    if (!within(o.volume, 0, 1)) return "volume out of range";
    // Exactly -1 stands for no --play; -0.5 or a NaN falls to the else branch and is reported.
    if (o.playSeconds >= 0) {
        if (o.playSeconds > 86400) return "--play beyond a day";
        for (const char* banned : {"--ticks", "--audio", "--frames", "--trace", "--video"})
            if (std::find(args.begin(), args.end(), banned) != args.end())
                return std::string("--play accepted together with ") + banned;
    } else if (o.playSeconds != -1.0) {
        return "--play neither given nor in range";
    }
    for (const SceneEdit& e : o.edits)
        if (std::string bad = checkEdit(e); !bad.empty()) return "accepted " + bad;
    // Zero is let through ahead of the range test, so 0 passes as well as 1 to kMaxScale.
    if (o.scale != 0 && !within(o.scale, 1, headless::kMaxScale)) return "scale out of range";
    if (!o.probes.empty() && o.tracePath.empty()) return "probes accepted without a trace";
    for (std::size_t i = 0; i < o.probes.size(); ++i) {
        if (!cellInGrid(o.probes[i])) return "a probe outside the grid";
        for (std::size_t j = 0; j < i; ++j)
            if (o.probes[j].x == o.probes[i].x && o.probes[j].y == o.probes[i].y) return "a probe named twice";
    }
    if (!o.videoPath.empty() && o.ticks == 0) return "a video of no frames";
    if (!o.loadPath.empty() && std::find(args.begin(), args.end(), "--scene") != args.end())
        return "--load accepted together with --scene";
    return {};
}

// Built on the first call and kept, so later inputs copy a finished table rather than build one.
const ToneTable& sharedTone() {
    static const ToneTable table = [] {
        ToneTable t;
        buildToneTable(t);
        return t;
    }();
    return table;
}

// What the tool would do first with an accepted command line.
std::string prepareAndTick(const Options& options) {
    auto session = std::make_unique<Session>();
    Lab* lab = &session->lab;
    AudioEngine* audio = &session->audio;
    lab->tone = sharedTone();
    headless::prepareSession(*session, options);
    if (std::string bad = invariants::checkScene(*lab); !bad.empty()) return bad + " after the edits";
    onTick(*session, headless::tickInputs(options));
    std::vector<std::int16_t> block(2 * kBlockFrames);
    renderAudioBlock(*audio, block.data(), kBlockFrames, kStreamSampleRate);
    // The list is filled before the loop starts, so the three checks run even if the first one
    // fails, and the earliest complaint is returned.
    for (std::string bad : {invariants::checkScene(*lab), invariants::checkFieldAfterStep(*lab),
                            invariants::checkBlock(block.data(), block.size(), audio->peakLevel.load())})
        if (!bad.empty()) return bad + " after one tick";
    return {};
}

}  // namespace

// A NUL closes an argument even when it is empty: the bytes a, NUL, NUL, b give "a", "" and "b".
std::vector<std::string> argumentsFrom(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size && args.size() < kMaxArguments; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // The last piece needs no closing NUL, and a trailing NUL adds no extra empty argument.
    if (!current.empty() && args.size() < kMaxArguments) args.push_back(current);
    return args;
}

std::string runCommandLine(const std::vector<std::string>& args) {
    const ParseResult parsed = headless::parseOptions(args);
    switch (parsed.status) {
        case ParseResult::Status::Error:
            if (parsed.error.empty()) return "an error without a message";
            for (const char ch : parsed.error) {
                // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a
                // control character without this cast.
                const auto byte = static_cast<unsigned char>(ch);
                if (byte < 0x20 || byte == 0x7f)
                    return "an error message with a raw control character (it must stay one line)";
            }
            return {};
        case ParseResult::Status::Help:
        case ParseResult::Status::Version:
            return {};
        case ParseResult::Status::Run:
            if (std::string bad = checkAccepted(parsed.options, args); !bad.empty()) return bad;
            return prepareAndTick(parsed.options);
    }
    return "a parse status of no known kind";
}

}  // namespace varn::fuzz
