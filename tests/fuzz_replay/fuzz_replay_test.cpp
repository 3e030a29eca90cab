/*
 * Replays the inputs kept on disk for three targets (edit sequences, command lines, scene files)
 * through their checks. inputsOf() gathers the files and readBytes() loads each; a check returns
 * an empty string when nothing is wrong, and otherwise its text appears in the failure beside the
 * path. A target without inputs fails its test. The last test uses fixed arguments instead and
 * pins how errors show control characters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "edit_sequence.hpp"
#include "options.hpp"
#include "scene_file_check.hpp"

namespace varn::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which then runs as a zero-length input.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The corpus that seeds the fuzzer and every fault it found, for one target.
std::vector<fs::path> inputsOf(const std::string& target) {
    std::vector<fs::path> inputs;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(VARN_FUZZ_DIR) / folder / target;
        // One of the two folders may be absent; if both are, the list stays empty and the caller's
        // assertion fails. The iteration order is unspecified, so no test may rely on it.
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    return inputs;
}

TEST(FuzzReplay, EveryKeptEditSequenceHoldsTheInvariants) {
    const auto inputs = inputsOf("edits");
    ASSERT_FALSE(inputs.empty());
    int ticks = 0;
    for (const fs::path& path : inputs) {
        const auto bytes = readBytes(path);
        EditRunStats stats;
        EXPECT_EQ(runEditSequence(bytes.data(), bytes.size(), &stats), "") << path;
        // Summed over all inputs, so a single one may have no tick: 10 inputs need at least 11
        // ticks together.
        ticks += stats.ticks;
    }
    // The corpus must reach the step, not stop at its first operation.
    EXPECT_GT(ticks, static_cast<int>(inputs.size()));
}

TEST(FuzzReplay, EveryKeptCommandLineKeepsTheParsersPromises) {
    const auto inputs = inputsOf("options");
    ASSERT_FALSE(inputs.empty());
    for (const fs::path& path : inputs) {
        const auto bytes = readBytes(path);
        EXPECT_EQ(runCommandLine(argumentsFrom(bytes.data(), bytes.size())), "") << path;
    }
}

TEST(FuzzReplay, EveryKeptSceneFileKeepsTheReadersPromises) {
    const auto inputs = inputsOf("scene_file");
    ASSERT_FALSE(inputs.empty());
    for (const fs::path& path : inputs) {
        const auto bytes = readBytes(path);
        EXPECT_EQ(runSceneFile(bytes.data(), bytes.size()), "") << path;
    }
}

// Found by fuzzing: an argument with a line break made the error two lines.
TEST(FuzzReplay, ControlCharactersInAnArgumentAreEscapedInTheError) {
    struct Case {
        std::vector<std::string> args;
        const char* shown;
    };
    // A line break, byte 10, must appear as \x0a. In the input literals a hex escape swallows each
    // hex digit that follows, so a new case needs another character after it, as the bracket in
    // the second.
    const Case cases[] = {
        {{"--t\ncks"}, "unknown option \"--t\\x0acks\""},
        {{"--scene", "ro\x1b[2Jom"}, "--scene \"ro\\x1b[2Jom\": unknown scene"},
        {{"--ticks", "3\r"}, "--ticks \"3\\x0d\": not a whole number"},
        {{"--keys", "A\x7f"}, "--keys \"A\\x7f\": unknown key"},
    };
    for (const Case& c : cases) {
        const headless::ParseResult parsed = headless::parseOptions(c.args);
        ASSERT_EQ(parsed.status, headless::ParseResult::Status::Error) << c.shown;
        // rfind from position 0 matches only at the start, so the message may go on after the
        // expected text.
        EXPECT_EQ(parsed.error.rfind(c.shown, 0), 0u) << parsed.error;
    }
}

}  // namespace
}  // namespace varn::fuzz
