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

#include "no_exchange.hpp"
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

// Where the file system cannot exchange two names (vfat, exfat, NFS, many
// FUSE mounts), the replaced files are still put back when a later rename
// fails, whether the old file could be kept under a second link or had to
// be moved aside; and a run that succeeds leaves no kept file behind.
TEST(OutputSet, WithoutTheExchangeAFailedRunStillKeepsEveryOldFile) {
    const struct {
        const char* name;
        test::RenameCalls calls;
    } cases[] = {
        {"hard link", {false, true}},
        {"moved aside", {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pattern = (fs::temp_directory_path() / "varn-output-set.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        const fs::path folder = pattern;
        const auto writeOld = [&] {
            for (const char* name : {"old.png", "old.wav"})
                std::ofstream(folder / name, std::ios::binary) << "what an earlier run wrote\n";
            fs::permissions(folder / "old.png", fs::perms(0640));
        };
        const auto writeAndCommit = [&](bool blockLast) {
            OutputSet outputs;
            const Failure reserved = outputs.reserve({{"--image", (folder / "old.png").string()},
                                                      {"--audio", (folder / "old.wav").string()},
                                                      {"--field", (folder / "late.f64").string()}});
            EXPECT_FALSE(reserved) << reserved.message;
            std::string reason;
            for (const char* option : {"--image", "--audio", "--field"})
                EXPECT_TRUE(writeAll(outputs.find(option)->fd(), "new", 3, reason)) << reason;
            EXPECT_FALSE(outputs.finish());
            if (blockLast) fs::create_directories(folder / "late.f64" / "inside");
            return outputs.commit();
        };
        writeOld();
        test::chooseRenameCalls(c.calls);
        const Failure failed = writeAndCommit(true);
        test::chooseRenameCalls({});
        EXPECT_EQ(failed.exitCode, kExitWriteFailed) << failed.message;
        EXPECT_EQ(contents(folder / "old.png"), "what an earlier run wrote\n");
        EXPECT_EQ(contents(folder / "old.wav"), "what an earlier run wrote\n");
        EXPECT_EQ(static_cast<int>(fs::status(folder / "old.png").permissions()), 0640);
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"late.f64", "old.png", "old.wav"}));

        fs::remove_all(folder / "late.f64");
        test::chooseRenameCalls(c.calls);
        const Failure done = writeAndCommit(false);
        test::chooseRenameCalls({});
        EXPECT_FALSE(done) << done.message;
        for (const char* name : {"old.png", "old.wav", "late.f64"}) EXPECT_EQ(contents(folder / name), "new");
        EXPECT_EQ(static_cast<int>(fs::status(folder / "old.png").permissions()), 0640);
        EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"late.f64", "old.png", "old.wav"}));
        fs::remove_all(folder);
    }
}

}  // namespace
}  // namespace varn::headless
