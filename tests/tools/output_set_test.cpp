// The outputs of one run are committed together: when a rename fails, the
// ones already done are undone, so the run changes no named file at all.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output_files.hpp"
#include "pending_file.hpp"

namespace varn::headless {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputSet, AFailedRenameUndoesTheRenamesBeforeIt) {
    std::string pattern = (fs::temp_directory_path() / "varn-output-set.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    // Both kinds of earlier output: one replacing a file, one new.
    std::ofstream(folder / "old.png", std::ios::binary) << "what an earlier run wrote\n";
    fs::permissions(folder / "old.png", fs::perms(0640));
    {
        OutputSet outputs;
        ASSERT_FALSE(outputs.reserve({{"--image", (folder / "old.png").string()},
                                      {"--audio", (folder / "new.wav").string()},
                                      {"--field", (folder / "late.f64").string()}}));
        std::string reason;
        for (const char* option : {"--image", "--audio", "--field"})
            ASSERT_TRUE(writeAll(outputs.find(option)->fd(), "new", 3, reason)) << reason;
        ASSERT_FALSE(outputs.finish());
        // Something else takes the last name meanwhile: a file cannot be renamed over a folder.
        fs::create_directories(folder / "late.f64" / "inside");

        const Failure failed = outputs.commit();
        EXPECT_EQ(failed.exitCode, kExitWriteFailed);
        EXPECT_EQ(failed.message.rfind("--field \"" + (folder / "late.f64").string() + "\": cannot write the file (", 0), 0u)
            << failed.message;
    }
    EXPECT_EQ(contents(folder / "old.png"), "what an earlier run wrote\n");
    EXPECT_EQ(static_cast<int>(fs::status(folder / "old.png").permissions()), 0640);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"late.f64", "old.png"}));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace varn::headless
