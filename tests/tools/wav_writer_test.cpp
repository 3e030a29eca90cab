// The WAV writer of varn-headless on its own: a lowered plain-WAV limit makes
// the switch to RF64, which real runs reach only after 4 GiB, cheap to test.
// Every file is read back by libsndfile, an independent reader.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "output_files.hpp"

namespace varn::headless {
namespace {

namespace fs = std::filesystem;

struct ReadBack {
    SF_INFO info{};
    std::vector<std::int16_t> samples;
};

ReadBack readBack(const std::string& path) {
    ReadBack result;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &result.info);
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile cannot read " << path << ": " << sf_strerror(nullptr);
        return result;
    }
    result.samples.resize(static_cast<std::size_t>(result.info.frames) * 2);
    EXPECT_EQ(sf_readf_short(file, result.samples.data(), result.info.frames), result.info.frames);
    sf_close(file);
    return result;
}

TEST(WavWriter, BecomesRf64OnlyWhenTheDataOutgrowsAPlainWav) {
    constexpr int kFrames = 1024;
    constexpr std::uint64_t kBlockBytes = kFrames * 4;
    const struct {
        int blocks;
        std::uint64_t plainLimit;
        bool rf64;
    } cases[] = {
        {0, 0, false},                             // nothing written, nothing to outgrow
        {3, 3 * kBlockBytes, false},               // exactly full
        {3, 3 * kBlockBytes - 4, true},            // one frame too many
        {1, 0, true},                              // from the first block, nothing to move
        {300, 299 * kBlockBytes, true},            // 1.2 MB moved, in more than one piece
        {300, 7 * kBlockBytes + 4, true},          // switched early, many blocks after
    };
    std::string pattern = (fs::temp_directory_path() / "varn-wav-writer.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blocks << " blocks, limit " << c.plainLimit);
        const std::string path = (folder / "out.wav").string();
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        WavWriter writer(c.plainLimit);
        std::string reason;
        ASSERT_TRUE(writer.open(fd, reason)) << reason;
        std::vector<std::int16_t> expected;
        std::vector<std::int16_t> block(2 * kFrames);
        for (int b = 0; b < c.blocks; ++b) {
            // Every sample distinct within a block and blocks apart, so a
            // piece moved to the wrong place shows.
            for (int i = 0; i < 2 * kFrames; ++i)
                block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((b * 2 * kFrames + i) * 7 - 30000);
            ASSERT_TRUE(writer.append(block.data(), kFrames, reason)) << reason;
            expected.insert(expected.end(), block.begin(), block.end());
        }
        ASSERT_TRUE(writer.close(reason)) << reason;
        EXPECT_EQ(writer.isRf64(), c.rf64);
        close(fd);

        const std::uint64_t dataBytes = static_cast<std::uint64_t>(c.blocks) * kBlockBytes;
        EXPECT_EQ(fs::file_size(path), (c.rf64 ? 80u : 44u) + dataBytes);
        const ReadBack got = readBack(path);
        EXPECT_EQ(got.info.format, (c.rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16);
        EXPECT_EQ(got.info.samplerate, 48000);
        EXPECT_EQ(got.info.channels, 2);
        EXPECT_EQ(got.info.frames, static_cast<sf_count_t>(c.blocks) * kFrames);
        EXPECT_TRUE(got.samples == expected);
    }
    fs::remove_all(folder);
}

TEST(WavWriter, AFailedWriteIsReported) {
    // A descriptor open for reading only: every write fails as a full disk's would.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    WavWriter writer;
    std::string reason;
    EXPECT_FALSE(writer.open(fd, reason));
    EXPECT_EQ(reason, "Bad file descriptor");
    close(fd);
}

}  // namespace
}  // namespace varn::headless
